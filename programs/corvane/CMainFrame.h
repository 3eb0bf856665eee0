// Corvane's only top-level window: a fixed-size frame filled by the main toolbar, the panel
// bar, the command bar and the status bar, with the play-list bar docked below them when it
// is shown. It routes commands (command document, frame, application), runs the panel and
// title timers, keeps the tray icon, accepts dropped files and keeps its settings in the
// ini file. User-interface thread.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "programs/common/CGradientToolBar.h"
#include "programs/common/CShellFrame.h"
#include "programs/common/tray_clicks.h"
#include "programs/corvane/CCorvaneDoc.h"
#include "programs/corvane/CPanelBar.h"
#include "programs/corvane/CPlayListBar.h"

class CMainFrame : public CShellFrame {
 public:
  CMainFrame();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  void ActivateFrame(int command = -1) override;

  void SetTrayIcon(bool on);
  void FitWindowToBars();
  void ReloadBitmaps();
  BOOL RealizeFramePalette();
  // Whether the Play button shows the picture it has while the player runs.
  bool PlayButtonShowsPlaying() const;
  void StartPanelTimer();

  CStatusBar m_wndStatusBar;
  CMainToolBar m_wndToolBar;
  CCorvaneDoc m_doc;
  CPlayListBar m_wndPlayListBar;
  CRect m_rectBelowBars;
  bool m_timer1000Running = false;
  bool m_timer1001Running = false;
  int m_held = 0;
  int Intoro = 0;
  int SaveWindow = 1;
  int SaveMovement = 1;
  std::string m_lastTitle;
  CSize m_frameSize;
  CPanelBar m_wndPanelBar;
  CGradientToolBar m_wndCommandBar;
  int m_playImage = -1;
  int m_playingImage = -1;

 private:
  struct Setting;
  // The settings the frame reads at creation and writes when it goes, {section, key, field,
  // default}, in the order they are written.
  std::vector<Setting> Settings();
  void ReadSettings();
  void WriteSettings(const char* section);

  int OnCreate();
  bool CreateBars();
  void TrimAdvancedItems();
  void RestorePlacement();
  void OnClose();
  void OnDestroy();
  void OnPaint();
  void OnTimer(UINT id);
  void OnDropFiles(HDROP drop);
  void OnTrayIcon(UINT mouseMessage);
  BOOL OnFrameCommand(UINT id, CCmdUI* ui);
  void ToggleBar(CControlBar& bar);

  // The player state the Play button last showed, the position at which intro mode last
  // asked for the next song, and the tray icon's clicks.
  bool m_lastSeenRunning = false;
  int m_introPosition = 0;
  TrayClicks m_trayClicks;
};
