// The bases of the editor's dialogs that sound the patch being edited: CPlacedDialog
// remembers its window position in a record its creator keeps; CPlayDialogBase points
// program 0 of tone bank 0 at a patch file, runs the engine's real-time output while it is
// open and plays it from an on-screen keyboard. CEditTextKeeper keeps what the user is
// typing in an edit control while a dialog refreshes its fields. User-interface thread only;
// the dialogs are modal, so no other command can swap the output mode while one plays.
#pragma once
#include <string>

#include "platform/ui/ui.h"
#include "programs/common/CPianoKeyboard.h"
#include "programs/kestrim/dialog_placement.h"

class PatchDocument;
VELMO_ENGINE_BEGIN
struct BankEntry;
VELMO_ENGINE_END

// Control ids the play dialogs share.
namespace kestrim {
constexpr UINT IDC_ONLY_CURRENT_DATA = 1058;
constexpr UINT IDC_PLAY_KEYBOARD_FRAME = 1084;
}  // namespace kestrim

class CPlacedDialog : public CDialog {
 public:
  explicit CPlacedDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  using CDialog::DoModal;
  // Runs the dialog with the record attached (null: the position is not remembered).
  virtual INT_PTR DoModal(DialogPlacement* placement);
  // Moves the window to the record's rectangle once one was stored.
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Stores the window's rectangle in the attached record.
  void SavePlacement();

 protected:
  DialogPlacement* placement_ = nullptr;
};

class CPlayDialogBase : public CPlacedDialog, public CMessageFilter {
 public:
  explicit CPlayDialogBase(UINT templateId, CWnd* parent = nullptr) : CPlacedDialog(templateId, parent) {}
  ~CPlayDialogBase() override;

  // Called by the derived dialog's initialisation: builds the keyboard over control 1084,
  // points program 0 of tone bank 0 at m_patchPath, applies the rate (oversampling with Ctrl
  // held now, quality with Shift) and starts the real-time output. 0 after a warning box
  // (failureText, or the standard one) with the dialog ended as cancelled.
  virtual int OpenSound(const char* failureText);
  // Called when the window goes (WM_DESTROY): stores the placement, stops the output this
  // dialog started (returns after the render and loader threads ended) and empties program 0.
  virtual void CloseSound();
  // Check box 1058: only the document's selected sample sounds while it is on.
  void OnOnlyCurrentData();
  // Points a bank entry at a patch file, to be loaded when the output starts, with every
  // option unset; null empties it (no name, nothing to load). No engine thread may run.
  static void SetPlayEntry(BankEntry& entry, const char* path);

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The keyboard takes the PC keys that play it.
  BOOL PreTranslateMessage(MSG* msg) override;

  CPianoKeyboard m_keyboard;
  int m_playbackRate = 44100;
  int m_overSampling = 0;
  int m_quality = 0;
  int m_opened = 0;                     // the real-time output was started by this dialog
  std::string m_patchPath;              // the file to sound, set by the creator
  int m_onlyCurrentData = 0;            // check box 1058 of the dialogs that have it
  PatchDocument* m_document = nullptr;  // whose selected sample check box 1058 means
};

// Keeps the text and selection of an edit control for the lifetime of the object; when the
// control's text was meanwhile replaced by a shorter beginning of it (a refresh writing 0.5
// over the 0.50 being typed), the kept text, selection and caret come back. A control that
// is gone by then is left alone.
class CEditTextKeeper {
 public:
  explicit CEditTextKeeper(CWnd* edit);
  ~CEditTextKeeper();
  CEditTextKeeper(const CEditTextKeeper&) = delete;
  CEditTextKeeper& operator=(const CEditTextKeeper&) = delete;

 private:
  HWND control_ = nullptr;
  std::string text_;
  int start_ = 0, end_ = 0;
};
