// The command document embedded in the main frame: the frame offers it every command first.
// It owns the settings sheet, the MIDI channel dialog, the sound test, the effect and
// play-mode switches, the two information dialogs and the play-list files. User-interface
// thread.
#pragma once
#include "platform/ui/ui.h"

class CMainFrame;

class CCorvaneDoc : public CCmdTarget {
 public:
  explicit CCorvaneDoc(CMainFrame* frame) : frame_(frame) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The two modeless dialogs' placement in [Dialog Size]: restored when the frame is first
  // activated, saved when it closes.
  void RestoreDialogPlacements();
  void SaveDialogPlacements();
  void OnSoundTest();

 private:
  CMainFrame* frame_;
};
