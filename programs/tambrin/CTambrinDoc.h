// Tambrin's command target for settings, play lists and the driver's configuration.
// User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class CMainFrame;

class CTambrinDoc : public CCmdTarget {
 public:
  explicit CTambrinDoc(CMainFrame* frame) : frame_(frame) {}
  // Handles the commands it knows (and their state queries); 1 when it did.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnOpenPlayList();
  void OnSavePlayList();
  void OnSettings();
  void OnDriverConfigure();

 private:
  CMainFrame* frame_;
};
