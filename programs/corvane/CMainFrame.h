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
  void ActivateFrame(int command = -1) override;

  void SetTrayIcon(bool on) override;
  void ReloadBitmaps();
  void StartPanelTimer();

  CCorvaneDoc m_doc;
  CPlayListBar m_wndPlayListBar;
  bool m_timer1000Running = false;
  bool m_timer1001Running = false;
  CPanelBar m_wndPanelBar;

 protected:
  int OnCreate() override;
  void OnDestroy() override;
  void OnTimer(UINT id) override;
  void OnDropFiles(HDROP drop) override;
  CControlBar& PanelBar() override { return m_wndPanelBar; }
  CControlBar* BarOfCommand(UINT id) override;
  int MenuVolume() const override;
  void SetMenuVolume(int volume) override;
  void OnTrayMenu() override;
  int HeightBelowBars() override;

 private:
  struct Setting;
  // The settings the frame reads at creation and writes when it goes, {section, key, field,
  // default}, in the order they are written.
  std::vector<Setting> Settings();
  void ReadSettings();
  void WriteSettings(const char* section);

  bool CreateBars();
  void TrimAdvancedItems();
  void OnClose();
};
