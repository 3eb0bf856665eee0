/*
 * Lays out the two play dialogs and ties their controls to the engine. Each constructor registers
 * the templates; OnInitDialog then opens the sound, fills the combo box and sets the starting
 * range or channel mode. HandleMessage turns selection changes into a new transpose or drum
 * channel, and leaves other messages to the base. ForcedSampleIndex, DrumChannelMask and the first
 * drum entry are engine state that outlives a dialog, so what OnInitDialog changes there
 * CloseSound has to put back.
 */
#include "programs/kestrim/play_dialogs.h"

#include <mutex>

#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"
#include "engine/play/realtime.h"
#include "engine/synth/voices.h"
#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/preview_octave.h"

using namespace kestrim;

namespace {

constexpr DWORD kVisible = WS_VISIBLE;
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | kVisible;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | kVisible;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr WPARAM kF6 = VK_F1 + 5, kF7 = VK_F1 + 6;

// The play keyboard's width: 57 white keys of seven units.
constexpr int kKeyboardWidth = 57 * 7;

DialogTemplate PreviewTemplate() {
  return {"発音",
          0,
          0,
          232,
          92,
          kDialog,
          {{IDOK, "BUTTON", "OK", 186, 6, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | kVisible},
           {IDC_ONLY_CURRENT_DATA, "BUTTON", "現在のデータのみで発音", 6, 8, 110, 10, kCheck},
           {0, "STATIC", "キーボードの音階", 6, 26, 64, 10, SS_LEFT | kVisible},
           {IDC_PREVIEW_OCTAVE, "COMBOBOX", "", 72, 24, 64, 80, kList},
           {IDC_PLAY_KEYBOARD_FRAME, "STATIC", "", 6, 42, 220, 44, SS_SUNKEN | kVisible}}};
}

DialogTemplate PlayKeyboardTemplate() {
  DialogTemplate t{
      "発音",
      0,
      0,
      kKeyboardWidth + 12,
      96,
      kDialog,
      {{IDOK, "BUTTON", "OK", kKeyboardWidth - 34, 6, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | kVisible},
       {IDC_PLAY_KIND, "COMBOBOX", "", 6, 6, 60, 60, kList},
       {0, "STATIC", "(F7)", 70, 8, 20, 10, SS_LEFT | kVisible},
       {IDC_ONLY_CURRENT_DATA, "BUTTON", "現在のデータのみで発音(F6)", 100, 8, 130, 10, kCheck},
       {IDC_PLAY_KEYBOARD_FRAME, "STATIC", "", 6, 40, kKeyboardWidth, 50, SS_SUNKEN | kVisible}}};
  // "|C0" to "|C8" above the first key of each octave.
  static const char* const kLabels[] = {"|C0", "|C1", "|C2", "|C3", "|C4", "|C5", "|C6", "|C7", "|C8"};
  // An octave is seven white keys of seven units, so the labels stand 49 units apart: C0 at x = 6,
  // C1 at 55, C8 at 6 + 8 × 49 = 398, over the 57th and last key.
  for (int octave = 0; octave < 9; ++octave)
    t.items.push_back({0, "STATIC", kLabels[octave], 6 + octave * 7 * 7, 28, 20, 10, SS_LEFT | kVisible});
  return t;
}

void RegisterPlayDialogs() {
  // RegisterResources gets the table's address, so the table is static and outlives the call; the
  // second static keeps later dialogs from registering it again.
  static const ResourceTable table = [] {
    ResourceTable t;
    t.dialogs[IDD_PREVIEW_PLAY] = PreviewTemplate();
    t.dialogs[IDD_PLAY_KEYBOARD] = PlayKeyboardTemplate();
    return t;
  }();
  static const bool registered = (RegisterResources(&table), true);
  (void)registered;
}

void SetItems(CWnd* dialog, UINT id, std::initializer_list<const char*> items, int selected) {
  auto* list = static_cast<CComboBox*>(dialog->GetDlgItem(id));
  if (!list) return;
  list->ResetContent();
  for (const char* item : items) list->AddString(item);
  list->SetCurSel(selected);
}

int Selection(const CWnd* dialog, UINT id) {
  const auto* list = static_cast<const CComboBox*>(dialog->GetDlgItem(id));
  return list ? list->GetCurSel() : CB_ERR;
}

// Channel 0 plays the patch as a tone or as drum note 0. The render thread reads the mask
// when it starts a voice, so it changes between two events, under the queue's lock.
void SetChannel0Drum(bool drum) {
  std::lock_guard<std::mutex> lock(RealtimeEvents.lock);
  // Only bit 0 changes: a mask of 0x201 becomes 0x200 for a tone and 0x201 again for a drum, and
  // the other drum channels stay.
  DrumChannelMask = drum ? ChannelMask(DrumChannelMask | 1u) : ChannelMask(DrumChannelMask & ~ChannelMask(1));
}

}  // namespace

// ---- preview ---------------------------------------------------------------------------------

CPreviewPlayDialog::CPreviewPlayDialog(CWnd* parent) : CPlayDialogBase(IDD_PREVIEW_PLAY, parent) {
  RegisterPlayDialogs();
}

void CPreviewPlayDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_ONLY_CURRENT_DATA, m_onlyCurrentData);
}

BOOL CPreviewPlayDialog::OnInitDialog() {
  if (!OpenSound(nullptr)) return 1;
  m_onlyCurrentData = 1;
  int item = PreviewOctaveItem(false, 0);
  if (m_document) {
    const PatchImage& image = m_document->CurrentImage();
    const int sample = m_document->CurrentSample();
    // A negative index must not reach the unsigned parameter, where -1 would become 4294967295.
    // Without a record the middle range, item 2, stays.
    if (const uint8_t* record = sample >= 0 ? image.SampleHeader(uint32_t(sample)) : nullptr)
      item = PreviewOctaveItem(true, PatchSampleHeader::rootFrequency.Get(record));
  }
  SetItems(this, IDC_PREVIEW_OCTAVE, {"C1-C2-C3", "C2-C3-C4", "C3-C4-C5", "C4-C5-C6", "C5-C6-C7"}, item);
  // Set by hand, since selecting an item from code sends no CBN_SELCHANGE for HandleMessage to act
  // on. Item 2 gives 0, item 0 gives -24, two octaves down.
  m_keyboard.transpose = PreviewOctaveTranspose(item);
  UpdateData(false);
  ForcedSampleIndex = m_document ? m_document->SelectedSample() : -1;
  return 1;
}

void CPreviewPlayDialog::CloseSound() {
  ForcedSampleIndex = -1;
  CPlayDialogBase::CloseSound();
}

LRESULT CPreviewPlayDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) &&
      CommandId(wParam) == IDC_PREVIEW_OCTAVE && HIWORD(wParam) == CBN_SELCHANGE) {
    const int item = Selection(this, IDC_PREVIEW_OCTAVE);
    // CB_ERR is -1 and would give a transpose of -36, so without a selection the old range stays.
    if (item >= 0) m_keyboard.transpose = PreviewOctaveTranspose(item);
    return 1;
  }
  return CPlayDialogBase::HandleMessage(message, wParam, lParam);
}

// ---- play keyboard ---------------------------------------------------------------------------

CPlayKeyboardDialog::CPlayKeyboardDialog(CWnd* parent) : CPlayDialogBase(IDD_PLAY_KEYBOARD, parent) {
  RegisterPlayDialogs();
}

void CPlayKeyboardDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, IDC_ONLY_CURRENT_DATA, m_onlyCurrentData);
}

BOOL CPlayKeyboardDialog::OnInitDialog() {
  m_keyboard.whiteKeys = 57;  // C0 (MIDI 12) to C8
  // Kept before anything can fail, so the close always gives back the channels as they were.
  m_savedDrumMask = DrumChannelMask;
  // The patch goes into drum entry 0 before the sound opens, so a later switch to drum only has to
  // change the channel mask.
  SetPlayEntry(Engine.State.DrumSets.bank0[0], m_patchPath.c_str());
  if (!OpenSound(nullptr)) return 1;
  // Agrees with item 0, the tone, which the next line selects, whatever the engine had for channel
  // 0.
  SetChannel0Drum(false);
  SetItems(this, IDC_PLAY_KIND, {"楽器音", "ドラム音"}, 0);
  return 1;
}

void CPlayKeyboardDialog::OnKindChange() { SetChannel0Drum(Selection(this, IDC_PLAY_KIND) == 1); }

BOOL CPlayKeyboardDialog::PreTranslateMessage(MSG* msg) {
  if (msg && msg->message == WM_KEYDOWN) {
    if (msg->wParam == kF7) {
      if (auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_PLAY_KIND))) {
        // Anything but drum, no selection included, goes to drum. SetCurSel sends no notification,
        // so CBN_SELCHANGE is sent by hand and the key takes the same path through HandleMessage
        // as the mouse.
        list->SetCurSel(list->GetCurSel() == 1 ? 0 : 1);
        SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PLAY_KIND, CBN_SELCHANGE), LPARAM(list->GetSafeHwnd()));
      }
    } else if (msg->wParam == kF6) {
      // CheckDlgButton changes the box without a click, so BN_CLICKED is sent after it. The box is
      // switched first, so a handler that reads it finds the new state.
      CheckDlgButton(IDC_ONLY_CURRENT_DATA, IsDlgButtonChecked(IDC_ONLY_CURRENT_DATA) ? 0 : 1);
      if (CWnd* box = GetDlgItem(IDC_ONLY_CURRENT_DATA))
        SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ONLY_CURRENT_DATA, BN_CLICKED), LPARAM(box->GetSafeHwnd()));
    }
  }
  return CPlayDialogBase::PreTranslateMessage(msg);
}

void CPlayKeyboardDialog::CloseSound() {
  ForcedSampleIndex = -1;
  // This has to come before the two lines below: with the render thread ended, the drum entry and
  // the mask can change without the queue's lock.
  CPlayDialogBase::CloseSound();
  SetPlayEntry(Engine.State.DrumSets.bank0[0], nullptr);
  DrumChannelMask = m_savedDrumMask;  // the render thread has ended
}

LRESULT CPlayKeyboardDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) && CommandId(wParam) == IDC_PLAY_KIND &&
      HIWORD(wParam) == CBN_SELCHANGE) {
    OnKindChange();
    return 1;
  }
  return CPlayDialogBase::HandleMessage(message, wParam, lParam);
}
