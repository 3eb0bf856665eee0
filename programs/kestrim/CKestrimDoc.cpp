// Kestrim's document on the framework: files, commands and the clipboard.
#include "programs/kestrim/CKestrimDoc.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QImage>
#include <atomic>
#include <cstring>
#include <new>

#include "engine/core/encoding.h"
#include "engine/core/synth_engine.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/ui.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/wave_export.h"
#include "programs/kestrim/patch_text.h"
#include "programs/kestrim/play_dialogs.h"
#include "programs/kestrim/play_mode_swaps.h"

// Lets the document template in InitInstance create the document through its runtime class.
IMPLEMENT_DYNCREATE(CKestrimDoc, CDocument)

namespace {

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

std::string ApplicationName() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pszAppName : std::string();
}

}  // namespace

void CKestrimDoc::WarningBox(const std::string& text) {
  MessageBox(MainWindow(), text.c_str(), ApplicationName().c_str(), MB_ICONWARNING);
}

// The top bit of the 16-bit result means the key is down now, which makes the signed value
// negative.
bool CKestrimDoc::CtrlKeyDown() const { return GetAsyncKeyState(VK_CONTROL) < 0; }

uint32_t CKestrimDoc::PreviewRate() const {
  // A rate of zero or less counts as not set and gives 44100, so callers get a positive rate.
  return Engine.Params.PlayRate > 0 ? uint32_t(Engine.Params.PlayRate) : 44100;
}

uint32_t CKestrimDoc::PreviewBytesPerValue() const {
  return (Engine.Params.Encoding & EncodingStereo) ? 2 : 1;
}

// ---- files -------------------------------------------------------------------------------------------

void CKestrimDoc::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    if (Image().bytes) archive.Write(Image().bytes, Image().size);
    return;
  }
  CFile* file = archive.GetFile();
  // The reader passes on at most 1 GiB a call, so the count fits the archive's UINT; a larger
  // request comes back short. The result is kept in lastLoad_ because Serialize itself returns
  // nothing to OnOpenDocument.
  lastLoad_ = LoadImage(file->GetLength(), [&archive](void* to, size_t n) -> size_t {
    return archive.Read(to, UINT(std::min<size_t>(n, 1u << 30)));
  });
}

BOOL CKestrimDoc::OnOpenDocument(const char* path) {
  // Reset first, so the test after Serialize judges this file and not the outcome of an earlier
  // load.
  lastLoad_ = PatchLoadResult::Kept;
  // A FIFO or a device of that name would block the open or the read: regular files only.
  const int fd = path ? OpenRegularFile(path, O_RDONLY) : -1;
  if (fd < 0) {
    WarningBox(ActivePageText("データの読み込みに失敗しました"));
    return false;
  }
  CFile file;
  file.Attach(fd, path);
  CArchive archive(&file, CArchive::load);
  Serialize(archive);
  if (lastLoad_ == PatchLoadResult::Kept) return false;
  // The file named now is what the document holds (or, after a refused file, that it holds
  // none, so there is nothing a save could write over it).
  SetModifiedFlag(false);
  ClearUndo();
  SetPathName(path);
  ShowFileInTree(path);
  return true;
}

BOOL CKestrimDoc::OnNewDocument() {
  ClearPathName();
  SetModifiedFlag(false);
  ClearUndo();
  return true;
}

BOOL CKestrimDoc::OnSaveDocument(const char* path) {
  if (!Image().bytes) return false;
  return CDocument::OnSaveDocument(path);
}

BOOL CKestrimDoc::SaveIfModified() {
  if (!IsModified()) return true;
  const BOOL result = SaveModified();
  // The flag is cleared whenever SaveModified lets the caller go on, so the same changes are not
  // asked about twice.
  if (result) SetModifiedFlag(false);
  return result;
}

void CKestrimDoc::OnFileSave() {
  if (!Image().bytes) return;
  if (!GetPathName().empty()) {
    // The framework clears the flag after a save that succeeded and only then.
    OnSaveDocument(GetPathName().c_str());
    return;
  }
  CExFileDialog dialog(false, "*.pat", "*.pat", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                       "音色 ﾌｧｲﾙ (*.pat)|*.pat|すべてのﾌｧｲﾙ (*.*)|*.*||", AfxGetMainWnd());
  // Leaving here or at the overwrite question keeps the path empty, which is how OnFileSaveAs
  // learns that no new name was chosen.
  if (dialog.DoModal() != IDOK) return;
  // The chosen name may be another patch of the user's set: it is replaced only on a Yes.
  const std::string caption = AfxGetApp() ? AfxGetApp()->m_pszAppName : std::string();
  if (!MayWrite(AfxGetMainWnd(), dialog.GetPathName(), "", caption.c_str())) return;
  SetPathName(dialog.GetPathName().c_str());
  OnSaveDocument(GetPathName().c_str());
}

void CKestrimDoc::OnFileSaveAs() {
  const std::string remembered = GetPathName();
  // An empty path makes OnFileSave ask for a name. If it is still empty afterwards, the old path
  // is put back; the false keeps that from counting as a newly used file in the recent list.
  ClearPathName();
  OnFileSave();
  if (GetPathName().empty() && !remembered.empty()) SetPathName(remembered.c_str(), false);
}

BOOL CKestrimDoc::OnSettings() { return RunSettingsSheet(options, environment_, AfxGetMainWnd()); }

void CKestrimDoc::OnToggleLoopDisplay() {
  if (!waveView_) return;
  waveView_->ToggleLoopDisplay();
  waveView_->Refresh();
}

void CKestrimDoc::OnToggleEnvelopeDisplay() {
  if (!waveView_) return;
  waveView_->ToggleEnvelopeDisplay();
  waveView_->Refresh();
}

// ---- commands --------------------------------------------------------------------------------------

LRESULT CKestrimDoc::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return CDocument::HandleMessage(message, wParam, lParam);
  const UINT id = CommandId(wParam);
  const bool loopShown = waveView_ && waveView_->LoopDisplay();
  // Indexed by the distance from ID_RATE_44100, so the order here must follow the consecutive
  // command ids: ID_RATE_48000 is one further and picks 48000.
  const int rates[] = {44100, 48000, 192000};
  // A state query fills in the menu item and returns before the second switch, so asking for a
  // state does not run the command.
  if (CCmdUI* state = CommandStateQuery(wParam, lParam)) {
    switch (id) {
      case ID_SETTINGS:
      case ID_CONVERT:
        state->Enable(true);
        return 1;
      case ID_LOOP_DISPLAY:
        state->SetCheck(loopShown);
        return 1;
      case ID_ENVELOPE_DISPLAY:
        state->SetCheck(waveView_ && waveView_->EnvelopeDisplay());
        // Greyed in the loop display, where the wave view finishes a looped sample before it
        // reaches the envelope.
        state->Enable(!loopShown);
        return 1;
      case ID_EDIT_UNDO:
        state->Enable(HasUndo());
        return 1;
      case ID_TONE_PREVIEW:
        state->SetCheck(PreviewOn());
        return 1;
      case ID_RATE_44100:
      case ID_RATE_48000:
      case ID_RATE_192000:
        state->SetCheck(playbackRate == rates[id - ID_RATE_44100]);
        return 1;
      case ID_OVERSAMPLING:
        state->SetCheck(oversampling);
        return 1;
      case ID_FINE_INTERPOLATION:
        state->SetCheck(fineInterpolation);
        return 1;
      // Saving needs an image: without one a save would write an empty file.
      case ID_FILE_SAVE:
        state->Enable(IsModified() && Image().bytes);
        return 1;
      case ID_FILE_SAVE_AS:
        state->Enable(Image().bytes != nullptr);
        return 1;
      default:
        return CDocument::HandleMessage(message, wParam, lParam);
    }
  }
  switch (id) {
    case ID_SETTINGS:
      OnSettings();
      return 1;
    case ID_CONVERT:
      if (tree_) tree_->ConvertCurrent();
      return 1;
    case ID_LOOP_DISPLAY:
      OnToggleLoopDisplay();
      return 1;
    case ID_ENVELOPE_DISPLAY:
      OnToggleEnvelopeDisplay();
      return 1;
    case ID_EDIT_UNDO:
      if (!HasUndo()) return 1;
      Undo();
      // The snapshot's file item tells the tree what to list again; this comes before the wave
      // view redraws.
      if (tree_ && Snapshot().fileItem) tree_->Relist(Snapshot().fileItem);
      LogOperation("元に戻す");
      if (waveView_) waveView_->Refresh();
      return 1;
    case ID_TONE_PREVIEW:
      if (!PreviewOn()) {
        // The capture shows its take in the wave view, so the spectrum gives way first.
        if (waveView_) waveView_->SetSpectrumMode(false);
        ToggleTonePreview();
        // Called after the toggle in both directions: with the preview on it makes a buffer sized
        // for the new preview sample, with the preview off it frees the old one. PreviewOn is
        // asked again because the play mode may be entered only if the toggle took effect.
        PrepareCapture();
        if (PreviewOn()) EnterPreviewPlayMode(this);
      } else {
        ToggleTonePreview();
        PrepareCapture();
        LeavePreviewPlayMode(waveView_ && waveView_->ShowsSpectrum());
      }
      return 1;
    case ID_RATE_44100:
    case ID_RATE_48000:
    case ID_RATE_192000:
      playbackRate = rates[id - ID_RATE_44100];
      // The spectrum's frequency axis is scaled by the playback rate, so it is redrawn; the
      // waveform does not use this rate.
      if (waveView_ && waveView_->ShowsSpectrum()) waveView_->Refresh();
      return 1;
    case ID_OVERSAMPLING:
      oversampling = !oversampling;
      return 1;
    case ID_FINE_INTERPOLATION:
      fineInterpolation = !fineInterpolation;
      return 1;
    case ID_FILE_SAVE:
      OnFileSave();
      return 1;
    case ID_FILE_SAVE_AS:
      OnFileSaveAs();
      return 1;
    default:
      return CDocument::HandleMessage(message, wParam, lParam);
  }
}

// ---- clipboard ---------------------------------------------------------------------------------------

int CKestrimDoc::SetClipboardWave(HGLOBAL block) {
  // Takes over the block. Once SetClipboardData succeeds the system owns it and it must not be
  // freed here; on each failure after this line it still belongs to the program and is freed, so
  // callers have nothing to release either way.
  if (!block) return 0;
  if (!OpenClipboard(MainWindow())) {
    GlobalFree(block);
    return 0;
  }
  EmptyClipboard();
  const bool taken = SetClipboardData(CF_WAVE, block) != nullptr;
  CloseClipboard();
  if (!taken) GlobalFree(block);
  return taken ? 1 : 0;
}

int CKestrimDoc::CopyRangeToClipboard(int sample, uint32_t first, uint32_t last) {
  return SetClipboardWave(WaveBlockOf(sample, first, last, false));
}

int CKestrimDoc::CopySampleToClipboard(int sample) {
  return SetClipboardWave(WaveBlockOf(sample, 0, 0, true));
}

int CKestrimDoc::PasteAsNewSamples() {
  if (!OpenClipboard(MainWindow())) return 0;
  // The handle belongs to the clipboard: it is read while the clipboard is open and not freed. The
  // result counts only if closing succeeds as well.
  HGLOBAL block = GetClipboardData(CF_WAVE);
  const int result = block ? ReadWaveBlock(block) : 0;
  return CloseClipboard() ? result : 0;
}

uint32_t CKestrimDoc::PasteInsert(int sample, uint32_t position) {
  if (!OpenClipboard(MainWindow())) return 0;
  HGLOBAL block = GetClipboardData(CF_WAVE);
  const uint32_t result = block ? InsertWaveBlock(block, sample, position) : 0;
  return CloseClipboard() ? result : 0;
}

namespace {

// The sample record inside the preview image, or null while the preview is off or has no sample.
// The capture methods below test for null instead of repeating these conditions.
uint8_t* PreviewSampleRecord(const PatchDocument& doc) {
  if (!doc.PreviewOn() || doc.PreviewSample() < 0) return nullptr;
  return doc.PreviewImage().SampleHeader(uint32_t(doc.PreviewSample()));
}

}  // namespace

void CKestrimDoc::PrepareCapture() {
  // The old buffer and its length go first, so every early return leaves the capture off instead
  // of pointing at a former preview.
  captureValues_.reset();
  captureBytes_ = 0;
  const uint8_t* record = PreviewSampleRecord(*this);
  if (!record) return;
  // Rounded down to a multiple of four bytes, so both halves hold whole 16-bit values: 1003 bytes
  // become 1000, that is 500 values.
  const uint32_t bytes = PatchSampleHeader::dataBytes.Get(record) & ~3u;  // two whole halves
  // The buffer starts zeroed. If memory runs out the pointer stays null and the length 0, and
  // PreviewCaptureData then offers no buffer.
  captureValues_.reset(new (std::nothrow) int16_t[bytes / 2]());
  if (captureValues_) captureBytes_ = bytes;
}

uint8_t* CKestrimDoc::PreviewCaptureData(uint32_t* dataBytes) {
  // Render thread: only reads what the user-interface thread set up before it started.
  if (!captureValues_ || !PreviewSampleRecord(*this)) return nullptr;
  *dataBytes = captureBytes_;
  return reinterpret_cast<uint8_t*>(captureValues_.get());
}

void CKestrimDoc::TakeCapturedValues() {
  uint8_t* record = PreviewSampleRecord(*this);
  // The length is compared again because the buffer was sized earlier; a sample that is now
  // shorter gets nothing, as the copy would run past its end.
  if (!captureValues_ || !record || PatchSampleHeader::dataBytes.Get(record) < captureBytes_) return;
  uint8_t* data = record + PatchSampleHeader::kSize;
  for (uint32_t i = 0; i < captureBytes_ / 2; ++i) {
    // A posted repaint can bring this copy about while the render thread is still storing, so each
    // value is loaded atomically and is never half old and half new. The take as a whole may still
    // be mixed until the play dialog has closed. The memcpy writes to an address that need not be
    // even.
    const int16_t v = std::atomic_ref<int16_t>(captureValues_[i]).load(std::memory_order_relaxed);
    std::memcpy(data + 2 * size_t(i), &v, 2);
  }
}

void CKestrimDoc::PostCaptureRepaint() {
  if (waveView_) waveView_->PostRepaint();
}

bool CKestrimDoc::SaveTempPatch(TemporaryPatch& patch, const char* failureText) {
  std::string reason;
  // Written directly, not through the document's save: that would rename the document,
  // clear its flag and show the framework's own box before ours.
  if (Image().bytes && patch.Create(Image().bytes, Image().size, &reason)) return true;
  // Create gives the reason for its own failures; without an image it was not called, so the
  // reason is filled in here.
  if (!Image().bytes) reason = "パッチがありません";
  std::string text =
      failureText ? failureText : "テンポラリファイルの作成に失敗しました。発音は使用できません。";
  WarningBox(text + "\n" + reason);
  return false;
}

namespace {

// The dialog gets the temporary patch and the document's rate switches; the patch is removed
// when it goes out of scope, however the dialog ended.
template <class Dialog>
void RunPlayDialog(CKestrimDoc& doc, DialogPlacement* placement) {
  Dialog dialog(AfxGetMainWnd());
  TemporaryPatch patch;
  if (!doc.SaveTempPatch(patch)) return;  // its box has been shown
  dialog.m_patchPath = patch.Path();
  dialog.m_playbackRate = doc.playbackRate;
  dialog.m_overSampling = doc.oversampling ? 1 : 0;
  dialog.m_quality = doc.fineInterpolation ? 1 : 0;
  dialog.m_document = &doc;
  dialog.DoModal(placement);
  doc.TakeCapturedValues();  // the whole take, now that the render thread has ended
}

}  // namespace

void CKestrimDoc::RunPreviewDialog() { RunPlayDialog<CPreviewPlayDialog>(*this, nullptr); }

void CKestrimDoc::RunPlayKeyboardDialog() {
  RunPlayDialog<CPlayKeyboardDialog>(*this, &playKeyboardPlacement);
}
