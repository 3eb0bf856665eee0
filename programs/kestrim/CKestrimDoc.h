// Kestrim's one document: the patch document on the framework's document, with its file
// commands, its menu commands and their states, and the clipboard's wave format. The
// frame attaches the panes, the wave view and the tree when it builds its windows.
// User-interface thread only.
#pragma once
#include <memory>
#include <string>

#include "platform/ui/document.h"
#include "programs/kestrim/CPreviewCaptureMode.h"
#include "programs/kestrim/dialog_placement.h"
#include "programs/kestrim/kestrim_settings_pages.h"
#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/temporary_patch.h"

class CKestrimDoc : public CDocument, public PatchDocument, public CaptureDocument {
  DECLARE_DYNCREATE(CKestrimDoc)

 public:
  // The document's command ids.
  enum : UINT {
    ID_SETTINGS = 32781,
    ID_CONVERT = 32782,
    ID_LOOP_DISPLAY = 32783,
    ID_ENVELOPE_DISPLAY = 32795,
    ID_TONE_PREVIEW = 32816,
    ID_RATE_44100 = 32817,
    ID_RATE_48000 = 32818,
    ID_RATE_192000 = 32819,
    ID_OVERSAMPLING = 32820,
    ID_FINE_INTERPOLATION = 32822,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_EDIT_UNDO = 57643,
  };

  // Loading reads the whole file into a new image; storing writes the image unchanged.
  void Serialize(CArchive& archive) override;
  // Opens regular files only. A file that loads becomes the document (undo cleared, the tree
  // shows it); an empty, unreadable or too large one leaves image, path and modified flag as
  // they were and gives false, so no later save writes the old patch over it.
  BOOL OnOpenDocument(const char* path) override;
  BOOL OnNewDocument() override;
  // The framework's save through a temporary file; refused without an image, which would
  // write an empty file over the named one.
  BOOL OnSaveDocument(const char* path) override;
  // Writes the image to a private temporary patch for a play dialog; the document's path,
  // title, modified flag and the recent files stay as they are. On failure one warning box
  // (failureText, else the standard one, with the reason) and false.
  bool SaveTempPatch(TemporaryPatch& patch, const char* failureText = nullptr);
  // The audition of the correction dialogs, and the play keyboard of the tree's play
  // command (which reopens where it was last closed): each plays a temporary patch of the
  // image with the document's rate switches, and the file is gone when the dialog is.
  void RunPreviewDialog();
  void RunPlayKeyboardDialog();
  DialogPlacement playKeyboardPlacement;
  BOOL SaveIfModified();
  // Saves to the path, or asks for one; the modified flag is cleared only by a save that
  // succeeded, so a failed one leaves the patch marked.
  void OnFileSave();
  void OnFileSaveAs();
  // The settings sheet; true when it ended with OK. Its environment page shows and stores
  // the holder's values (the frame's and the application's), once one is set.
  virtual BOOL OnSettings();
  void SetEnvironmentHolder(EnvironmentSettingsHolder* holder) { environment_ = holder; }
  void OnToggleLoopDisplay();
  void OnToggleEnvelopeDisplay();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The clipboard's wave format: 1 when the clipboard took the block, else 0.
  int CopyRangeToClipboard(int sample, uint32_t first, uint32_t last);
  int CopySampleToClipboard(int sample);
  int PasteAsNewSamples();
  uint32_t PasteInsert(int sample, uint32_t position);

  // The patch document's hooks, answered by the framework.
  void WarningBox(const std::string& text) override;
  bool Modified() const override { return IsModified(); }
  void MarkModified(bool modified = true) override { SetModifiedFlag(modified); }
  bool SavePrompt() override { return SaveModified(); }
  bool CtrlKeyDown() const override;
  uint32_t PreviewRate() const override;
  // CaptureDocument: while the preview is on the capture output fills an aligned copy of
  // the preview sample's values (the sample itself lies at an odd offset of its image, where
  // a 16-bit value cannot be stored whole); TakeCapturedValues brings them into the sample
  // on the user-interface thread, at each posted repaint and when a play dialog has closed.
  uint8_t* PreviewCaptureData(uint32_t* dataBytes) override;
  void TakeCapturedValues();
  void PostCaptureRepaint() override;
  uint32_t PreviewBytesPerValue() const override;

 private:
  int SetClipboardWave(HGLOBAL block);
  PatchLoadResult lastLoad_ = PatchLoadResult::Kept;
  EnvironmentSettingsHolder* environment_ = nullptr;
  // Made and freed with the preview image, on the user-interface thread, never while a
  // render thread runs (the play dialogs are modal).
  std::unique_ptr<int16_t[]> captureValues_;
  uint32_t captureBytes_ = 0;
  void PrepareCapture();
};
