/*
 * Mirrors the engine's global SongText in a read-only edit box. Opening the window records the
 * control margins, fills the box and starts a one-second timer. Each tick compares the raw bytes
 * with the copy in shown_ and rewrites the box only when they differ. Resizing reapplies the
 * recorded margins.
 */
#include "programs/common/CDialogFileInformation.h"

#include <QWidget>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "platform/ui/dialog_shorthands.h"
#include "programs/common/control_anchoring.h"

namespace {

// kAnchoredIds, kAnchors and margins_ are matched by index, so another anchored control needs an
// entry in each and a higher count in both margin calls.
constexpr UINT kAnchoredIds[] = {CDialogFileInformation::IDC_TEXT, IDOK};
constexpr int kAnchors[] = {kAnchorStretchX | kAnchorStretchY, 0};

// The bound keeps the read inside the array even when the text fills it with no terminating zero.
std::string CurrentSongText() { return std::string(SongText, strnlen(SongText, sizeof SongText)); }

}  // namespace

DialogTemplate CDialogFileInformation::Template() {
  using dialog_shorthands::kTab;
  constexpr DWORD kListing = ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_BORDER | kTab;
  return {"ファイル情報",
          0,
          0,
          240,
          180,
          WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
          {{IDC_TEXT, "EDIT", "", 7, 7, 226, 146, kListing},
           {IDOK, "BUTTON", "OK", 186, 159, 47, 14, BS_DEFPUSHBUTTON | kTab}}};
}

BOOL CDialogFileInformation::CreateModeless() {
  if (GetSafeHwnd()) return true;
  return Create(IDD, nullptr);
}

void CDialogFileInformation::Poll() {
  const std::string text = CurrentSongText();
  // The comparison uses undecoded bytes, so an unchanged song costs no decoding and leaves the box
  // untouched.
  if (text == shown_) return;
  shown_ = text;
  SetDlgItemText(IDC_TEXT, DecodeForDisplay(shown_));
}

LRESULT CDialogFileInformation::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const LRESULT result = CDialog::HandleMessage(message, wParam, lParam);
      // Margins are taken at the template's size, before the user can resize the window; later
      // layouts depend on them.
      RecordControlMargins(this, kAnchoredIds, margins_, 2);
      GetWidget()->setMinimumSize(128, 96);
      shown_ = CurrentSongText();
      SetDlgItemText(IDC_TEXT, DecodeForDisplay(shown_));
      SetTimer(kPollTimer, 1000);
      return result;
    }
    case WM_SIZE:
      ApplyControlMargins(this, kAnchoredIds, margins_, kAnchors, 2);
      return 0;
    case WM_TIMER:
      if (wParam == kPollTimer) {
        Poll();
        return 0;
      }
      break;
    case WM_DESTROY:
      KillTimer(kPollTimer);
      break;
    default:
      break;
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}
