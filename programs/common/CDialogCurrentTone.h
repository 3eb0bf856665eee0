// The current-tone window: a modeless, resizable listing of what every channel of the playing
// song sounds (instruments) or of the channels' controller state, rebuilt on request or every
// 100 ms while automatic update is on. It reads engine state without locks; a listing may mix
// two moments and the next one corrects it. User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"

class CDialogCurrentTone : public CDialog {
 public:
  static constexpr UINT IDD = 104;
  static constexpr UINT IDC_LIST_KIND = 1009, IDC_TEXT = 1010, IDC_UPDATE = 1012, IDC_UPDATE_AUTO = 1014;
  static constexpr UINT kUpdateTimer = 1010;
  CDialogCurrentTone() : CDialog(IDD) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Modeless: created with no parent on first use, destroyed by closing, kept for the next.
  BOOL CreateModeless();
  // The window's template, which each program puts into its resources under IDD.
  static DialogTemplate Template();
  void ToggleAutoUpdate();
  void Rebuild();
  bool AutoUpdate() const { return autoUpdate_; }
  const std::string& Text() const { return text_; }

  // The two listings of the engine's state.
  static std::string InstrumentListing();
  static std::string ChannelListing();

 private:
  void Show(const std::string& text);
  std::string text_;
  bool autoUpdate_ = false;
  CPoint margins_[5];
};
