/*
 * Shows the instruments or the settings of the engine's channels as a text listing in a modeless
 * dialog. The update button, the list choice and the timer all lead to Rebuild, which formats one
 * of two listings from the engine's state and hands it to Show, which touches the edit control
 * only when the text has changed. Automatic updating merely starts and stops the timer. The
 * control margins recorded at initialisation are what later size messages use to lay the dialog
 * out.
 */
#include "programs/common/CDialogCurrentTone.h"

#include <QWidget>
#include <cstdarg>
#include <cstdio>

#include "engine/core/synth_engine.h"
#include "platform/ui/dialog_shorthands.h"
#include "programs/common/control_anchoring.h"

namespace {

// Runs parallel to kAnchors and margins_: entry i of each belongs to the same control, so a new
// control needs its place in all of them.
constexpr UINT kAnchoredIds[] = {CDialogCurrentTone::IDC_TEXT, IDOK, CDialogCurrentTone::IDC_UPDATE,
                                 CDialogCurrentTone::IDC_UPDATE_AUTO, CDialogCurrentTone::IDC_LIST_KIND};
// Only the text stretches; the others keep their size and follow the bottom right corner.
constexpr int kAnchors[] = {kAnchorStretchX | kAnchorStretchY, 0, 0, 0, 0};
constexpr int kAnchored = int(std::size(kAnchoredIds));
constexpr const char* kCaption = "現在の音色";

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
  // Longer text is cut at 255 bytes; vsnprintf still ends it with a null.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// Whether a voice of the channel sounds, searched from the highest active voice down.
bool ChannelSounds(int channel) {
  SynthState& s = Engine.State;
  // Worked out on integers so the index can be negative: a HighestVoice one entry before the table
  // gives -1 and the loop below does not run.
  const intptr_t top = (intptr_t(reinterpret_cast<uintptr_t>(s.HighestVoice)) -
                        intptr_t(reinterpret_cast<uintptr_t>(s.VoiceTable))) /
                       intptr_t(sizeof(VoiceState));
  for (intptr_t k = std::min<intptr_t>(top, kVoiceTable - 1); k >= 0; --k)
    if (s.VoiceTable[k].Status != VoiceFree && s.VoiceTable[k].Channel == channel) return true;
  return false;
}

}  // namespace

std::string CDialogCurrentTone::InstrumentListing() {
  std::string out;
  char name[kInstrumentNameSize];
  for (int i = 0; i < kChannels; ++i) {
    if (i % 16 == 0) out += "Ch:I.Bnk-Prg 音色名\r\n";
    if (!ChannelSounds(i)) {
      Append(out, "%2d:\r\n", i + 1);
      continue;
    }
    const ChannelState& c = Engine.State.Channels[i];
    // One call does two jobs: it fills name, printed below, and its non-zero result marks a drum
    // channel. Drum lines have no program number and show the bank in that column.
    const bool drum = Engine.State.GetChannelInstrumentName(i, name, sizeof name) != 0;
    if (drum)
      Append(out, "%2d:d.    %3d %s\r\n", i + 1, c.Bank, name);
    else
      Append(out, "%2d:t.%3d-%3d %s\r\n", i + 1, c.Bank, c.Program, name);
  }
  return out;
}

std::string CDialogCurrentTone::ChannelListing() {
  std::string out;
  char name[kInstrumentNameSize];
  for (int i = 0; i < kChannels; ++i) {
    if (i % 16 == 0) {
      // Sixteen channels share a port, so index 16, shown as 17, starts a new heading with the
      // effect settings of port 1.
      const PortState& p = Engine.State.Ports[i / 16];
      Append(out, "Ch:I.Bnk-Prg Vol Exp Pan Mod Rvb Crs Rvb-M(%d)-L(%d) Crs-M(%d)-L(%d)\r\n", p.ReverbType,
             p.ReverbLevel, p.ChorusType, p.ChorusLevel);
    }
    // Chosen by the mask bit, not by sounding voices as in InstrumentListing, so the two listings
    // can fill different lines.
    if (!((NotedChannelMask >> i) & 1)) {
      Append(out, "%2d:\r\n", i + 1);
      continue;
    }
    const ChannelState& c = Engine.State.Channels[i];
    const bool drum = Engine.State.GetChannelInstrumentName(i, name, sizeof name) != 0;
    if (drum)
      Append(out, "%2d:d.    %3d %3d %3d ", i + 1, c.Bank, c.Volume, c.Expression);
    else
      Append(out, "%2d:t.%3d-%3d %3d %3d ", i + 1, c.Bank, c.Program, c.Volume, c.Expression);
    // A negative pan is shown as a question mark, padded to three places to keep the columns
    // aligned.
    if (c.Pan < 0)
      Append(out, "  ? %3d %3d %3d ", c.Modulation, c.ReverbSend, c.ChorusSend);
    else
      Append(out, "%3d %3d %3d %3d ", c.Pan, c.Modulation, c.ReverbSend, c.ChorusSend);
    out += name;
    out += "\r\n";
  }
  return out;
}

DialogTemplate CDialogCurrentTone::Template() {
  using dialog_shorthands::kTab;
  constexpr DWORD kListing = ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_BORDER | kTab;
  return {"現在の音色",
          0,
          0,
          260,
          200,
          WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
          {{IDC_TEXT, "EDIT", "", 7, 7, 246, 164, kListing},
           {IDC_LIST_KIND, "COMBOBOX", "", 7, 178, 70, 60, CBS_DROPDOWNLIST | WS_VSCROLL | kTab},
           {IDC_UPDATE, "BUTTON", "更新", 104, 178, 44, 14, BS_PUSHBUTTON | kTab},
           {IDC_UPDATE_AUTO, "BUTTON", "自動更新", 152, 178, 50, 14, BS_PUSHBUTTON | kTab},
           {IDOK, "BUTTON", "OK", 206, 178, 47, 14, BS_DEFPUSHBUTTON | kTab}}};
}

BOOL CDialogCurrentTone::CreateModeless() {
  // With the window already open, nothing is reset and automatic updating goes on as it was.
  if (GetSafeHwnd()) return true;
  autoUpdate_ = false;
  // A reopened dialog has an empty edit control; the old text left here could make Show take the
  // first listing for unchanged and skip it.
  text_.clear();
  return Create(IDD, nullptr);
}

void CDialogCurrentTone::Rebuild() {
  auto* kind = static_cast<CComboBox*>(GetDlgItem(IDC_LIST_KIND));
  // Row 1 is the channel listing; no selection or a missing combo box falls back to the
  // instruments.
  Show(kind && kind->GetCurSel() == 1 ? ChannelListing() : InstrumentListing());
}

void CDialogCurrentTone::Show(const std::string& text) {
  // Spares the edit control a refill on each timer tick that brings no change.
  if (text == text_) return;
  text_ = text;
  auto* edit = static_cast<CEdit*>(GetDlgItem(IDC_TEXT));
  if (!edit) return;
  // text_ keeps the undecoded bytes, since the comparison above is made with undecoded text.
  const std::string shown = DecodeForDisplay(text_);
  const int first = edit->GetFirstVisibleLine();
  if (first == 0) {
    edit->SetWindowText(shown);
    return;
  }
  // An updating listing keeps the place the user scrolled to.
  edit->SetRedraw(false);
  edit->SetWindowText(shown);
  // New text starts at the top again, so scrolling down by first returns to the old line; redraw
  // is off meanwhile to hide the jump.
  edit->LineScroll(first);
  edit->SetRedraw(true);
  edit->Invalidate();
}

void CDialogCurrentTone::ToggleAutoUpdate() {
  if (!autoUpdate_) {
    SetTimer(kUpdateTimer, 100);
    autoUpdate_ = true;
    SetWindowText(std::string(kCaption) + " - 自動更新");
  } else {
    KillTimer(kUpdateTimer);
    autoUpdate_ = false;
    SetWindowText(kCaption);
  }
}

LRESULT CDialogCurrentTone::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const LRESULT result = CDialog::HandleMessage(message, wParam, lParam);
      RecordControlMargins(this, kAnchoredIds, margins_, kAnchored);
      QWidget* w = GetWidget();
      const int editHeight = GetDlgItem(IDC_TEXT) ? GetDlgItem(IDC_TEXT)->GetWidget()->height() : 0;
      w->setMinimumSize(w->size());
      // The edit takes all the added height, so it can grow to four times its opening height: 200
      // in a window of 260 allows a window of 860. The width has no such limit.
      w->setMaximumSize(QWIDGETSIZE_MAX, w->height() + 3 * editHeight);
      if (auto* kind = static_cast<CComboBox*>(GetDlgItem(IDC_LIST_KIND))) {
        // The order matters, as Rebuild tells the listings apart by row number.
        kind->AddString("音色情報");
        kind->AddString("チャネル情報");
        kind->SetCurSel(0);
      }
      Rebuild();
      return result;
    }
    case WM_SIZE:
      ApplyControlMargins(this, kAnchoredIds, margins_, kAnchors, kAnchored);
      return 0;
    case WM_TIMER:
      if (wParam == kUpdateTimer) {
        // A tick that arrives after the timer was stopped finds the flag false and is dropped.
        if (autoUpdate_) Rebuild();
        return 0;
      }
      break;
    case WM_DESTROY:
      // Toggling, rather than only killing the timer, also puts the flag back to false while the
      // window still exists.
      if (autoUpdate_) ToggleAutoUpdate();
      break;
    case WM_COMMAND: {
      // State queries also come as WM_COMMAND; they go to the base class and must not trigger the
      // action.
      if (CommandStateQuery(wParam, lParam)) break;
      const UINT id = CommandId(wParam);
      if ((id == IDC_UPDATE && HIWORD(wParam) == BN_CLICKED) ||
          (id == IDC_LIST_KIND && HIWORD(wParam) == CBN_SELCHANGE)) {
        Rebuild();
        return 1;
      }
      if (id == IDC_UPDATE_AUTO && HIWORD(wParam) == BN_CLICKED) {
        ToggleAutoUpdate();
        return 1;
      }
      break;
    }
    default:
      break;
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}
