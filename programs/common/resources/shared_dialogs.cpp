/*
 * Builds the templates of three dialogs in code, as one table keyed by dialog number, and hands
 * that table to the resource registry. MakeTable fills it with plain data, and
 * RegisterSharedDialogs builds it on the first call and keeps it for the rest of the run. Later
 * calls return without effect, so each user of a shared dialog can call it first.
 */
#include "programs/common/resources/shared_dialogs.h"

#include "platform/ui/dialog_shorthands.h"

namespace {

using dialog_shorthands::kTab;
using dialog_shorthands::kVisible;
// Controls the old-style dialog needs but this one does not show: left of the visible area.
constexpr DWORD kHidden = WS_CHILD;

// Each template holds the title, x, y, width, height and window style, then its controls as
// number, window class, text, x, y, width, height and style. Labels that no code needs to find
// have the number 0.
ResourceTable MakeTable() {
  ResourceTable t;
  // The combo boxes' height of 120 includes the dropped list; closed, they show a single line, so
  // they don't cover the keyboard frame at y = 36. CBS_DROPDOWN also lets the user type a value.
  t.dialogs[IDD_SOUND_TEST] = {
      "発音",
      0,
      0,
      300,
      112,
      WS_POPUP | WS_CAPTION | WS_SYSMENU,
      {
          {0, "STATIC", "Tone-Bank", 7, 3, 44, 11, kVisible},
          {IDC_TONE_BANK, "COMBOBOX", "", 7, 16, 44, 120, kTab | CBS_DROPDOWN | WS_VSCROLL},
          {0, "STATIC", "Tone", 56, 3, 44, 11, kVisible},
          {IDC_TONE, "COMBOBOX", "", 56, 16, 44, 120, kTab | CBS_DROPDOWN | WS_VSCROLL},
          {0, "STATIC", "Drum-Bank", 112, 3, 44, 11, kVisible},
          {IDC_DRUM_BANK, "COMBOBOX", "", 112, 16, 44, 120, kTab | CBS_DROPDOWN | WS_VSCROLL},
          {0, "STATIC", "Drum", 161, 3, 44, 11, kVisible},
          {IDC_DRUM, "COMBOBOX", "", 161, 16, 44, 120, kTab | CBS_DROPDOWN | WS_VSCROLL},
          {IDC_DRUM_PLAY, "BUTTON", "Drum　発音", 210, 15, 44, 14, kTab | BS_PUSHBUTTON},
          {IDOK, "BUTTON", "OK", 258, 15, 36, 14, kTab | BS_DEFPUSHBUTTON},
          {IDC_KEYBOARD_FRAME, "STATIC", "", 7, 36, 287, 70, kVisible | SS_SUNKEN},
      }};
  // A child window without a title, as it sits inside the open dialog rather than standing alone.
  // LVS_SHOWSELALWAYS keeps the selected rows marked while the focus is on one of the buttons.
  t.dialogs[IDD_SELECT_FILE_PANE] = {
      nullptr,
      0,
      0,
      287,
      124,
      WS_CHILD | WS_VISIBLE,
      {
          // The framework's list view holds no texts: the dialog keeps the rows and answers them.
          {IDC_PANE_LIST, "SysListView32", "", 7, 4, 207, 114,
           kTab | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_BORDER},
          {IDC_OPEN_ALL, "BUTTON", "全て開く", 220, 12, 60, 14, kTab | BS_PUSHBUTTON},
          {IDC_ADD_TO_LIST, "BUTTON", "リストに加える", 220, 32, 60, 14, kTab | BS_PUSHBUTTON},
          {IDC_ADD_ALL, "BUTTON", "全て加える", 220, 50, 60, 14, kTab | BS_PUSHBUTTON},
          {IDC_REMOVE, "BUTTON", "リストから削除", 220, 68, 60, 14, kTab | BS_PUSHBUTTON},
          {IDC_CLEAR, "BUTTON", "全て削除", 220, 86, 60, 14, kTab | BS_PUSHBUTTON},
          {IDC_PLAY_LIST, "BUTTON", "演奏", 220, 104, 60, 14, kTab | BS_PUSHBUTTON},
      }};
  // The kHidden controls are created without WS_VISIBLE and so stay unseen wherever they lie: the
  // network button at x = 156 is inside the dialog's area, while the others have negative x
  // positions.
  t.dialogs[IDD_DIRECTORY] = {
      "ﾃﾞｨﾚｸﾄﾘの選択",
      0,
      0,
      214,
      127,
      WS_POPUP | WS_CAPTION | WS_SYSMENU,
      {
          {0, "STATIC", "ﾃﾞｨﾚｸﾄﾘ名(&F):", 6, 6, 144, 9, kVisible},
          {IDC_PATH_BOX, "EDIT", "", 6, 16, 144, 12, kTab | ES_AUTOHSCROLL | WS_BORDER},
          {IDC_FOLDER_LIST, "LISTBOX", "", 6, 32, 144, 62, kTab | LBS_NOTIFY | WS_VSCROLL | WS_BORDER},
          {1091, "STATIC", "ﾄﾞﾗｲﾌﾞ(&V):", 6, 97, 144, 9, kVisible},
          {IDC_DRIVE_LIST, "COMBOBOX", "", 6, 107, 144, 60, kTab | CBS_DROPDOWNLIST},
          {IDOK, "BUTTON", "OK", 156, 6, 52, 14, kTab | BS_DEFPUSHBUTTON},
          {IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 156, 24, 52, 14, kTab | BS_PUSHBUTTON},
          {1037, "BUTTON", "ﾈｯﾄﾜｰｸ(&W)...", 156, 42, 52, 14, kHidden | BS_PUSHBUTTON},
          {1090, "STATIC", "ﾌｧｲﾙ名(&N):", -200, 6, 76, 9, kHidden},
          {1120, "LISTBOX", "", -200, 16, 76, 60, kHidden | LBS_SORT},
          {1088, "STATIC", "", -200, 80, 76, 9, kHidden},
          {1089, "STATIC", "ﾌｧｲﾙの種類(&T):", -200, 92, 76, 9, kHidden},
          {IDC_FILE_TYPE_BOX, "COMBOBOX", "", -200, 102, 76, 60, kHidden | CBS_DROPDOWNLIST},
          {1038, "BUTTON", "&ﾍﾙﾌﾟ", -200, 116, 52, 14, kHidden | BS_PUSHBUTTON},
          {1040, "BUTTON", "&ﾘｰﾄﾞ ｵﾝﾘｰ", -120, 116, 52, 10, kHidden | BS_AUTOCHECKBOX},
      }};
  return t;
}

}  // namespace

void RegisterSharedDialogs() {
  // Static because the registry is given its address, which must stay valid after this function
  // returns.
  static const ResourceTable table = MakeTable();
  static bool registered = false;
  if (registered) return;
  // A plain flag, not guarded against simultaneous calls, so registration belongs on one thread.
  registered = true;
  RegisterResources(&table);
}
