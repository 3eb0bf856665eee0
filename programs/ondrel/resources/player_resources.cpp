/*
 * Lays out the studio's play-time dialog, the panel added to its save-as-WAVE dialog and the
 * export progress window, and registers them in a table of their own. MakeTable takes the dialog
 * numbers from the dialog classes, and for the first two the control numbers as well, so layout
 * and dialog code can't drift apart on them. RegisterOndrelPlayerDialogs has to run before one of
 * these dialogs is opened.
 */
#include "programs/ondrel/resources/player_resources.h"

#include "platform/ui/dialog_shorthands.h"
#include "platform/ui/ui.h"
#include "programs/common/wave_export.h"
#include "programs/ondrel/CDialogPlayTime.h"
#include "programs/ondrel/CSaveWaveFileDialog.h"

namespace {

using dialog_shorthands::kEdit;
using dialog_shorthands::kTab;
using dialog_shorthands::kVisible;
using P = CDialogPlayTime;
using W = CSaveWaveFileDialog;

ResourceTable MakeTable() {
  ResourceTable t;
  // The spin buttons get no tab stop, so Tab moves from one edit field to the next.
  constexpr DWORD kSpin = kVisible;
  // The end row repeats the start row 22 units lower. Each spin button begins at its edit's right
  // edge, for example 50 + 24 = 74 for the minutes, so widening an edit means moving its spin and
  // everything to the right of it.
  t.dialogs[P::IDD] = {"演奏時間",
                       0,
                       0,
                       190,
                       92,
                       WS_POPUP | WS_CAPTION | WS_SYSMENU,
                       {
                           {0, "BUTTON", "演奏開始終了時間", 7, 4, 176, 60, kVisible | BS_GROUPBOX},
                           {0, "STATIC", "開始時間", 14, 20, 34, 9, kVisible},
                           {P::IDC_START_MINUTE, "EDIT", "", 50, 18, 24, 13, kEdit},
                           {P::IDC_START_MINUTE_SPIN, "msctls_updown32", "", 74, 18, 9, 13, kSpin},
                           {0, "STATIC", "分", 85, 20, 10, 9, kVisible},
                           {P::IDC_START_SECOND, "EDIT", "", 96, 18, 20, 13, kEdit},
                           {P::IDC_START_SECOND_SPIN, "msctls_updown32", "", 116, 18, 9, 13, kSpin},
                           {0, "STATIC", "秒", 127, 20, 10, 9, kVisible},
                           {P::IDC_START_TOTAL, "EDIT", "", 138, 18, 28, 13, kEdit},
                           {P::IDC_START_TOTAL_SPIN, "msctls_updown32", "", 166, 18, 9, 13, kSpin},
                           {0, "STATIC", "終了時間", 14, 42, 34, 9, kVisible},
                           {P::IDC_END_MINUTE, "EDIT", "", 50, 40, 24, 13, kEdit},
                           {P::IDC_END_MINUTE_SPIN, "msctls_updown32", "", 74, 40, 9, 13, kSpin},
                           {0, "STATIC", "分", 85, 42, 10, 9, kVisible},
                           {P::IDC_END_SECOND, "EDIT", "", 96, 40, 20, 13, kEdit},
                           {P::IDC_END_SECOND_SPIN, "msctls_updown32", "", 116, 40, 9, 13, kSpin},
                           {0, "STATIC", "秒", 127, 42, 10, 9, kVisible},
                           {P::IDC_END_TOTAL, "EDIT", "", 138, 40, 28, 13, kEdit},
                           {P::IDC_END_TOTAL_SPIN, "msctls_updown32", "", 166, 40, 9, 13, kSpin},
                           {IDOK, "BUTTON", "OK", 79, 71, 50, 14, kTab | BS_DEFPUSHBUTTON},
                           {IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 133, 71, 50, 14, kTab | BS_PUSHBUTTON},
                       }};
  // TBS_AUTOTICKS draws tick marks across the range once the dialog sets one; the position slider
  // uses TBS_NOTICKS instead.
  constexpr DWORD kTrack = kTab | TBS_AUTOTICKS;
  // A child window without title, OK or cancel, since it sits inside the save dialog, which
  // supplies them. The 00:00 labels are only initial text and have numbers so that code can update
  // them.
  t.dialogs[W::IDD] = {nullptr,
                       0,
                       0,
                       280,
                       72,
                       WS_CHILD | WS_VISIBLE,
                       {
                           {0, "BUTTON", "演奏時間", 7, 2, 266, 66, kVisible | BS_GROUPBOX},
                           {0, "STATIC", "開始", 14, 16, 20, 9, kVisible},
                           {W::IDC_START, "msctls_trackbar32", "", 36, 13, 196, 14, kTrack},
                           {W::IDC_START_LABEL, "STATIC", "00:00", 236, 16, 30, 9, kVisible},
                           {0, "STATIC", "終了", 14, 32, 20, 9, kVisible},
                           {W::IDC_END, "msctls_trackbar32", "", 36, 29, 196, 14, kTrack},
                           {W::IDC_END_LABEL, "STATIC", "00:00", 236, 32, 30, 9, kVisible},
                           {W::IDC_POSITION, "msctls_trackbar32", "", 36, 47, 130, 14, kTab | TBS_NOTICKS},
                           {W::IDC_POSITION_LABEL, "STATIC", "00:00", 168, 50, 24, 9, kVisible},
                           {W::IDC_PREVIEW_PLAY, "BUTTON", "再生", 196, 47, 34, 14, kTab | BS_PUSHBUTTON},
                           {W::IDC_PREVIEW_STOP, "BUTTON", "停止", 234, 47, 34, 14, kTab | BS_PUSHBUTTON},
                       }};
  // This layout comes from WaveProgressTemplate, so changes to the progress window belong there.
  t.dialogs[CDialogWaveProgress::IDD] = WaveProgressTemplate();
  return t;
}

}  // namespace

void RegisterOndrelPlayerDialogs() {
  // Static, because RegisterResources is given its address; later calls neither rebuild nor
  // register it again.
  static const ResourceTable table = MakeTable();
  static const bool registered = (RegisterResources(&table), true);
  (void)registered;
}
