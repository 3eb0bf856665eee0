/*
 * Lets a modal dialog return to its last position, sound a patch file and keep a half-typed value
 * through a refresh. OpenSound fills the bank entry, sets the rate and only then starts the
 * output, so the engine's threads never see the entry half changed. WM_DESTROY leads to
 * CloseSound, which goes the other way: it stops the output, then empties the entry. The entry,
 * the rate and ForcedSampleIndex belong to the whole engine and not to one dialog.
 */
#include "programs/kestrim/CPlayDialogBase.h"

#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"
#include "engine/play/realtime.h"
#include "engine/synth/voices.h"
#include "programs/kestrim/patch_document.h"

using namespace kestrim;

// ---- CPlacedDialog ----------------------------------------------------------------------------

INT_PTR CPlacedDialog::DoModal(DialogPlacement* placement) {
  placement_ = placement;
  const INT_PTR result = CDialog::DoModal();
  placement_ = nullptr;
  return result;
}

BOOL CPlacedDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // A nonzero empty flag means that no rectangle was stored yet, so the template's position stays.
  // The placement is read first to keep its other fields.
  if (placement_ && placement_->empty == 0) {
    WINDOWPLACEMENT wp;
    GetWindowPlacement(&wp);
    wp.rcNormalPosition = placement_->rect;
    SetWindowPlacement(&wp);
  }
  return 1;
}

void CPlacedDialog::SavePlacement() {
  if (!placement_) return;
  WINDOWPLACEMENT wp;
  if (!GetWindowPlacement(&wp)) return;
  placement_->rect = wp.rcNormalPosition;
  placement_->empty = 0;
}

LRESULT CPlacedDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The rectangle has to be read before the base class finishes with the window.
  if (message == WM_DESTROY) SavePlacement();
  return CDialog::HandleMessage(message, wParam, lParam);
}

// ---- CPlayDialogBase --------------------------------------------------------------------------

void CPlayDialogBase::SetPlayEntry(BankEntry& entry, const char* path) {
  // A loaded instrument in it (none should be: every close releases them) is given back.
  if (LoadedInstrument* old = EntryInstrument(entry); IsLoadedInstrument(old)) ReleaseInstrument(old);
  entry.SetPatchName(path);
  // An empty entry is not left marked: with no name the next real-time start would report
  // it as a missing tone.
  PublishInstrument(entry, entry.patchName ? INSTRUMENT_TO_LOAD : nullptr);
  entry.note = entry.amp = entry.pan = -1;
  entry.loopMode = entry.envelopeMode = entry.tailMode = -1;
}

CPlayDialogBase::~CPlayDialogBase() { RemoveMessageFilter(this); }

int CPlayDialogBase::OpenSound(const char* failureText) {
  CPlacedDialog::OnInitDialog();
  m_keyboard.CreateInFrame(this, IDC_PLAY_KEYBOARD_FRAME);
  // Stays 0 until StartRealtime succeeds, so that CloseSound does not stop an output that this
  // dialog never started.
  m_opened = 0;

  // Nothing plays yet, so the entry can change without the queue's lock.
  SetPlayEntry(Engine.State.ToneBanks.bank0[0], m_patchPath.c_str());

  // The keys held while the dialog opens switch these on for this dialog only.
  if (GetAsyncKeyState(VK_CONTROL) < 0) m_overSampling = 1;
  if (GetAsyncKeyState(VK_SHIFT) < 0) m_quality = 1;
  Engine.SetRate(m_playbackRate, m_overSampling, m_quality);
  if (m_overSampling || m_quality) {
    std::string caption = GetWindowText() + " -";
    if (m_overSampling) caption += " オーバーサンプリング";
    if (m_quality) caption += " 補間処理";
    SetWindowText(caption);
  }

  RealtimeOptions.markAllInstruments = false;
  if (StartRealtime() < 0) {
    const char* text =
        failureText ? failureText : "オーディオデバイスの初期化に失敗しました。発音は使用できません。\n";
    CWnd* main = AfxGetMainWnd();
    MessageBox(main ? main->GetSafeHwnd() : nullptr, text,
               AfxGetApp() ? AfxGetApp()->m_pszAppName.c_str() : "", MB_ICONWARNING);
    // The window's WM_DESTROY still runs CloseSound, which then skips StopRealtime and only
    // empties the bank entry.
    EndDialog(IDCANCEL);
    return 0;
  }
  m_opened = 1;
  AddMessageFilter(this, this);
  return 1;
}

void CPlayDialogBase::CloseSound() {
  RemoveMessageFilter(this);
  SavePlacement();
  if (m_opened) {
    m_opened = 0;
    StopRealtime();  // waits for the render and loader threads, frees the instruments
  }
  SetPlayEntry(Engine.State.ToneBanks.bank0[0], nullptr);
}

void CPlayDialogBase::OnOnlyCurrentData() {
  UpdateData(true);
  // -1 lifts the restriction to one sample, and is also used when no document is set.
  ForcedSampleIndex = m_onlyCurrentData && m_document ? m_document->SelectedSample() : -1;
}

BOOL CPlayDialogBase::PreTranslateMessage(MSG* msg) { return m_keyboard.PreTranslateMessage(msg); }

LRESULT CPlayDialogBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    CloseSound();
    // Goes straight to CDialog, because CloseSound has already stored the placement that
    // CPlacedDialog would store again.
    return CDialog::HandleMessage(message, wParam, lParam);
  }
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam) &&
      CommandId(wParam) == IDC_ONLY_CURRENT_DATA && HIWORD(wParam) == BN_CLICKED) {
    OnOnlyCurrentData();
    return 1;
  }
  return CPlacedDialog::HandleMessage(message, wParam, lParam);
}

// ---- CEditTextKeeper --------------------------------------------------------------------------

CEditTextKeeper::CEditTextKeeper(CWnd* edit) {
  if (!edit || !edit->GetSafeHwnd()) return;
  control_ = edit->GetSafeHwnd();
  text_ = edit->GetWindowText();
  static_cast<CEdit*>(edit)->GetSel(start_, end_);
}

CEditTextKeeper::~CEditTextKeeper() {
  // Only the handle was kept, so a control destroyed in the meantime is looked up as null instead
  // of being reached through a stale pointer.
  CWnd* edit = control_ ? CWnd::FromHandle(control_) : nullptr;
  control_ = nullptr;
  if (!edit) return;
  const std::string now = edit->GetWindowText();
  // Restores only if the new text is a shorter beginning of the kept one. With "0.50" kept, "0.5"
  // brings it back, while "0.7" or "0.500" stays. An emptied control counts as a beginning too, so
  // its text returns.
  if (now == text_ || text_.compare(0, now.size(), now) != 0) return;
  edit->SetWindowText(text_);
  static_cast<CEdit*>(edit)->SetSel(start_, end_);
  edit->SendMessage(EM_SCROLLCARET);
}
