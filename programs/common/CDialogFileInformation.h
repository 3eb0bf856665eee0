// The file-information window: a modeless, resizable view of the text meta events of the
// current MIDI file (the engine's song text), shown decoded and refreshed every second when
// the text changed. User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"

class CDialogFileInformation : public CDialog {
 public:
  static constexpr UINT IDD = 102;
  static constexpr UINT IDC_TEXT = 1002;
  static constexpr UINT kPollTimer = 1020;
  CDialogFileInformation() : CDialog(IDD) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL CreateModeless();
  // The window's template, which each program puts into its resources under IDD.
  static DialogTemplate Template();
  const std::string& ShownText() const { return shown_; }

 private:
  void Poll();
  std::string shown_;  // the song text's bytes as last shown
  CPoint margins_[2];
};
