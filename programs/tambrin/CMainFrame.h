// Tambrin's only top-level window: a fixed-size frame filled by the main toolbar, the panel
// bar, the command bar and the status bar. It routes commands (command target, frame,
// application), runs the 50 ms panel timer for its whole life, keeps the tray icon (and
// hands the driver's tray icon over), accepts dropped files and keeps its settings in the
// ini file. User-interface thread.
#pragma once
#include "driver/mirello/command_block.h"
#include "platform/ui/ui.h"
#include "programs/common/CShellFrame.h"
#include "programs/tambrin/CTambrinDoc.h"
#include "programs/tambrin/CTambrinPanelBar.h"

class CMainFrame : public CShellFrame {
 public:
  CMainFrame();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetTrayIcon(bool on) override;

  CTambrinDoc m_doc;
  CTambrinPanelBar m_wndPanelBar;
  DriverStatusRecord m_status{};
  bool m_trayShown = false;

 protected:
  // The panel shows the driver's volume, which the menu's items set.
  CControlBar& PanelBar() override { return m_wndPanelBar; }
  int MenuVolume() const override { return m_status.Amplification; }
  void SetMenuVolume(int volume) override;
  // Effects and the MIDI output device.
  BOOL OnProgramCommand(UINT id, CCmdUI* ui) override;
  int OnCreate() override;
  void OnDestroy() override;
  void OnTimer(UINT id) override;
  void OnDropFiles(HDROP drop) override;
  void OnTrayMenu() override;

 private:
  void ReadSettings();
  void WriteSettings();
};
