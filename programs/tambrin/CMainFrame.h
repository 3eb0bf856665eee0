// Tambrin's only top-level window: a fixed-size frame filled by the main toolbar, the panel
// bar, the command bar and the status bar. It routes commands (command target, frame,
// application), runs the 50 ms panel timer for its whole life, keeps the tray icon (and
// hands the driver's tray icon over), accepts dropped files and keeps its settings in the
// ini file. User-interface thread.
#pragma once
#include <string>

#include "programs/tambrin/CTambrinDoc.h"
#include "programs/tambrin/CTambrinPanelBar.h"
#include "driver/mirello/command_block.h"
#include "platform/ui/ui.h"
#include "programs/common/CGradientToolBar.h"
#include "programs/common/tray_clicks.h"

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;

  void SetTrayIcon(bool on);
  void FitWindowToBars();
  bool PlayButtonShowsPlaying() const;

  CStatusBar m_wndStatusBar;
  CMainToolBar m_wndToolBar;
  CTambrinDoc m_doc;
  CTambrinPanelBar m_wndPanelBar;
  CGradientToolBar m_wndCommandBar;
  DriverStatusRecord m_status{};
  CRect m_rectBelowBars;
  int m_held = 0;
  int Intoro = 0;
  int SaveWindow = 1;
  int SaveMovement = 1;
  CSize m_frameSize;
  int m_playImage = -1;
  int m_playingImage = -1;
  bool m_trayShown = false;

 private:
  int OnCreate();
  void OnDestroy();
  void OnPaint();
  void OnTimer(UINT id);
  void OnDropFiles(HDROP drop);
  void OnTrayIcon(UINT mouseMessage);
  BOOL OnFrameCommand(UINT id, CCmdUI* ui);
  void ReadSettings();
  void WriteSettings();

  bool m_lastSeenRunning = false;
  int m_introPosition = 0;
  TrayClicks m_trayClicks;
};
