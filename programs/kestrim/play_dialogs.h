// The two dialogs that sound the edited patch from its temporary file: the preview of the
// correction dialogs (a two-octave keyboard around the current sample's root) and the play
// keyboard of the tree's play command (the whole range, the patch as a tone or as a drum).
// Modal, user-interface thread.
#pragma once
#include "engine/core/build_traits.h"
#include "programs/kestrim/CPlayDialogBase.h"

namespace kestrim {
constexpr UINT IDD_PREVIEW_PLAY = 147, IDD_PLAY_KEYBOARD = 150;
constexpr UINT IDC_PREVIEW_OCTAVE = 1085, IDC_PLAY_KIND = 1086;
}  // namespace kestrim

class CPreviewPlayDialog : public CPlayDialogBase {
 public:
  explicit CPreviewPlayDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Leaves the forced sample, then the base's close.
  void CloseSound() override;
};

class CPlayKeyboardDialog : public CPlayDialogBase {
 public:
  explicit CPlayKeyboardDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // F7 switches tone and drum, F6 the check box; then the keyboard's keys.
  BOOL PreTranslateMessage(MSG* msg) override;
  // Leaves the forced sample, empties drum note 0 and gives the drum channels back.
  void CloseSound() override;

  ChannelMask m_savedDrumMask = 0;  // the engine's drum channels before the dialog

 private:
  void OnKindChange();
};
