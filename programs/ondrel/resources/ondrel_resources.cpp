/*
 * Builds the studio's menus, keyboard shortcuts and dialog layouts in memory and hands them to the
 * platform's resource lookup. MakeTable fills one ResourceTable keyed by resource number, taking
 * the menu trees from MainMenu and ToneMenuItems, and RegisterOndrelDialogs registers it after the
 * shared table. Entries carry plain command numbers, which have to agree with the code that
 * handles them. A shortcut appears twice, as text in a menu label and as a key in the accelerator
 * table, and the label alone binds nothing.
 */
#include "programs/ondrel/resources/ondrel_resources.h"

#include "platform/ui/dialog_shorthands.h"
#include "platform/ui/ui.h"
#include "platform/ui/up_down.h"
#include "programs/common/resources/shared_dialogs.h"

namespace {

using dialog_shorthands::kTab;
using dialog_shorthands::kVisible;
// Function key codes are consecutive, so F6 lies five past F1: 0x70 + 5 = 0x75.
constexpr UINT VK_F6 = VK_F1 + 5;

// An entry with null text and number 0 is a separator. MainMenu's edit menu spells out these same
// two commands itself, so a new label or number has to go into both places.
std::vector<MenuItemTemplate> ToneMenuItems() {
  return {{"発音...\tF6", 32796, {}}, {nullptr, 0, {}}, {"ﾌﾟﾛﾊﾟﾃｨ..\tAlt+Enter", 32785, {}}};
}

std::vector<MenuItemTemplate> MainMenu() {
  // The numbers don't follow the percentages: 50% is 40002, 200% is 40003 and 25% is 40006. A
  // handler has to map each number to its volume, not calculate it from an offset.
  const std::vector<MenuItemTemplate> volume = {{"200%", 40003, {}},
                                                {"100%", 40004, {}},
                                                {" 75%", 40005, {}},
                                                {" 50%", 40002, {}},
                                                {" 25%", 40006, {}}};
  const std::vector<MenuItemTemplate> effects = {{"リバーブ", 40007, {}}, {"コーラス", 40008, {}}};
  const std::vector<MenuItemTemplate> play = {{"前曲\tCtrl+PageDown", 32774, {}},
                                              {"再生\tCtrl+Insert", 32776, {}},
                                              {"一時停止\tCtrl+Home", 32777, {}},
                                              {"停止\tCtrl+End", 32778, {}},
                                              {"次曲\tCtrl+PageUp", 32780, {}},
                                              {nullptr, 0, {}},
                                              {"リピート", 32800, {}},
                                              {"ランダム", 32801, {}},
                                              {"イントロ", 32802, {}}};
  // A heading that opens a submenu has number 0 and a list of children. The numbers from 57600 up
  // are MFC's standard commands, such as 57600 for new and 57665 for exit; the lower ones are the
  // studio's own.
  return {
      {"ﾌｧｲﾙ(&F)",
       0,
       {{"新規作成(&N)\tCtrl+N", 57600, {}},
        {"開く(&O)...\tCtrl+O", 57601, {}},
        {"上書き保存(&S)\tCtrl+S", 57603, {}},
        {"名前を付けて保存(&A)...", 57604, {}},
        {nullptr, 0, {}},
        {"MIDI ﾌｧｲﾙの追加...", 32771, {}},
        {"WAVE ﾌｧｲﾙ出力ﾌｫﾙﾀﾞ...", 32788, {}},
        {nullptr, 0, {}},
        {"WAVE ﾌｧｲﾙとして保存...", 32803, {}},
        {nullptr, 0, {}},
        {"演奏ﾘｽﾄを開く...", 32794, {}},
        {"演奏ﾘｽﾄの保存...", 32795, {}},
        {nullptr, 0, {}},
        {"最新のﾌｧｲﾙ", 57616, {}},
        {nullptr, 0, {}},
        {"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", 57665, {}}}},
      {"編集(&E)",
       0,
       {{"MIDI ﾌｧｲﾙの削除\tDelete", 32773, {}},
        {"MIDI ﾌｧｲﾙを全て削除...", 32814, {}},
        {nullptr, 0, {}},
        {"発音...\tF6", 32796, {}},
        {"ﾌﾟﾛﾊﾟﾃｨ..\tAlt+Enter", 32785, {}}}},
      {"設定",
       0,
       {{"WAVE ﾌｧｲﾙ出力", 32781, {}},
        {"連続再生", 32783, {}},
        {"演奏時間...", 32799, {}},
        {nullptr, 0, {}},
        {"設定...", 104, {}},
        {"MIDI チャネル...", 32782, {}},
        {nullptr, 0, {}},
        {"ボリューム", 0, volume},
        {"エフェクト", 0, effects},
        {"再生", 0, play}}},
      {"表示(&V)",
       0,
       {{"ﾂｰﾙ ﾊﾞｰ(&T)", 59392, {}},
        {"ｽﾃｰﾀｽ ﾊﾞｰ(&S)", 59393, {}},
        {"ｺﾝﾄﾛｰﾙ ﾊﾞｰ", 32792, {}},
        {"ｺﾏﾝﾄﾞ ﾊﾞｰ", 32787, {}},
        {nullptr, 0, {}},
        {"現在の音色...", 40012, {}},
        {"ファイル情報...", 40010, {}}}},
      {"ﾍﾙﾌﾟ(&H)", 0, {{"ﾄﾋﾟｯｸの検索(&H)", 57667, {}}, {"ﾊﾞｰｼﾞｮﾝ情報(Ondrel) (&A)...", 57664, {}}}},
  };
}

ResourceTable MakeTable() {
  ResourceTable t;
  // The tone commands lie one level down, under a placeholder heading, so the popup to show is
  // that heading's submenu.
  t.menus[108] = {{"_ﾎﾟｯﾌﾟｱｯﾌﾟ_", 0, ToneMenuItems()}};
  t.menus[128] = MainMenu();
  // VK_PRIOR and VK_NEXT are the Page Up and Page Down keys, not previous and next song:
  // Ctrl+PageDown sends 32774, the previous song, and Ctrl+PageUp sends 32780, the next, as the
  // menu labels say. FVIRTKEY makes the second value a key code; Delete, F1 and F6 work without a
  // modifier.
  t.accelerators[128] = {
      {FVIRTKEY | FCONTROL, 'N', 57600},
      {FVIRTKEY | FCONTROL, 'O', 57601},
      {FVIRTKEY | FCONTROL, 'S', 57603},
      {FVIRTKEY, VK_DELETE, 32773},
      {FVIRTKEY | FCONTROL, VK_END, 32778},
      {FVIRTKEY, VK_F1, 57667},
      {FVIRTKEY, VK_F6, 32796},
      {FVIRTKEY | FCONTROL, VK_HOME, 32777},
      {FVIRTKEY | FCONTROL, VK_INSERT, 32776},
      {FVIRTKEY | FCONTROL, VK_NEXT, 32774},
      {FVIRTKEY | FCONTROL, VK_PRIOR, 32780},
      {FVIRTKEY | FALT, VK_RETURN, 32785},
  };
  // Each control gives number, class, text, x, y, width, height and style, in dialog units. Labels
  // that code need not find have number 0. The volume box is CBS_DROPDOWN, so a value can be typed
  // as well as picked, and its height of 80 includes the opened list.
  t.dialogs[131] = {"音色情報",
                    0,
                    0,
                    260,
                    110,
                    WS_POPUP | WS_CAPTION | WS_SYSMENU,
                    {
                        {1015, "BUTTON", "音色", 7, 4, 246, 78, kVisible | BS_GROUPBOX},
                        {1011, "STATIC", "バンク", 14, 17, 40, 9, kVisible},
                        {1004, "STATIC", "", 56, 17, 30, 9, kVisible},
                        {1012, "STATIC", "プログラム", 96, 17, 40, 9, kVisible},
                        {1006, "STATIC", "", 138, 17, 30, 9, kVisible},
                        {0, "STATIC", "ﾎﾞﾘｭｰﾑ", 14, 33, 40, 9, kVisible},
                        {104, "COMBOBOX", "", 56, 31, 40, 80, kTab | CBS_DROPDOWN | WS_VSCROLL},
                        {1007, "msctls_updown32", "", 97, 31, 10, 13, kVisible},
                        {0, "STATIC", "%", 110, 33, 10, 9, kVisible},
                        {0, "STATIC", "ﾌｧｲﾙ名", 14, 50, 40, 9, kVisible},
                        {1009, "EDIT", "", 56, 48, 170, 13, kTab | ES_AUTOHSCROLL | WS_BORDER},
                        {105, "BUTTON", "...", 230, 48, 16, 13, kTab | BS_PUSHBUTTON},
                        {106, "BUTTON", "音色の選択...", 56, 64, 60, 14, kTab | BS_PUSHBUTTON},
                        {107, "BUTTON", "発音...", 7, 89, 50, 14, kTab | BS_PUSHBUTTON},
                        {IDOK, "BUTTON", "OK", 149, 89, 50, 14, kTab | BS_DEFPUSHBUTTON},
                        {IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 203, 89, 50, 14, kTab | BS_PUSHBUTTON},
                    }};
  // Control numbers count only within their own dialog: 1004 is a text field in dialog 131 but the
  // program list here. CBS_DROPDOWNLIST limits bank and program to listed entries. The file name
  // field is 18 high, twice a label's height, so a long name can wrap.
  t.dialogs[134] = {"音色の選択",
                    0,
                    0,
                    240,
                    92,
                    WS_POPUP | WS_CAPTION | WS_SYSMENU,
                    {
                        {1011, "STATIC", "バンク", 7, 8, 40, 9, kVisible},
                        {1003, "COMBOBOX", "", 50, 6, 40, 120, kTab | CBS_DROPDOWNLIST | WS_VSCROLL},
                        {1012, "STATIC", "プログラム", 100, 8, 40, 9, kVisible},
                        {1004, "COMBOBOX", "", 143, 6, 40, 120, kTab | CBS_DROPDOWNLIST | WS_VSCROLL},
                        {0, "STATIC", "標準名", 7, 26, 40, 9, kVisible},
                        {1014, "STATIC", "", 50, 26, 183, 9, kVisible},
                        {0, "STATIC", "ﾌｧｲﾙ名", 7, 42, 40, 9, kVisible},
                        {1013, "STATIC", "", 50, 42, 183, 18, kVisible},
                        {107, "BUTTON", "発音...", 7, 71, 50, 14, kTab | BS_PUSHBUTTON},
                        {IDOK, "BUTTON", "OK", 129, 71, 50, 14, kTab | BS_DEFPUSHBUTTON},
                        {IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 183, 71, 50, 14, kTab | BS_PUSHBUTTON},
                    }};
  t.dialogs[144] = {"発音",
                    0,
                    0,
                    300,
                    100,
                    WS_POPUP | WS_CAPTION | WS_SYSMENU,
                    {
                        {0, "STATIC", "キーボードの音階", 7, 8, 64, 9, kVisible},
                        {1085, "COMBOBOX", "", 74, 6, 60, 80, kTab | CBS_DROPDOWNLIST | WS_VSCROLL},
                        {IDOK, "BUTTON", "OK", 243, 5, 50, 14, kTab | BS_DEFPUSHBUTTON},
                        {1084, "STATIC", "", 7, 24, 286, 70, kVisible | SS_SUNKEN},
                    }};
  // The add-files dialog's extension: the studio opens every file of a folder at once, but
  // keeps no play-list pane there (its own list is the MIDI page).
  t.dialogs[IDD_SELECT_FILE_PANE] = {
      nullptr,
      0,
      0,
      287,
      22,
      WS_CHILD | WS_VISIBLE,
      {
          {IDC_OPEN_ALL, "BUTTON", "全て開く", 220, 4, 60, 14, kTab | BS_PUSHBUTTON},
      }};
  return t;
}

}  // namespace

// May be called again: the studio's own table is built and registered on the first call only,
// though RegisterSharedDialogs is entered every time.
void RegisterOndrelDialogs() {
  // The shared templates first: the studio's own of the same numbers are found before them.
  RegisterSharedDialogs();
  // RegisterResources gets the table's address, so the table is static to outlive this call. The
  // comma expression below turns that call into a one-time initializer.
  static const ResourceTable table = MakeTable();
  static const bool registered = (RegisterResources(&table), true);
  (void)registered;
}
