// Ondrel's main window: a resizable frame whose client area is a splitter of two columns,
// the tab view with the MIDI file list and the bank tree (and its command bar) on the left
// and the tone list on the right, under the main toolbar and the panel bar. It keeps the
// window, splitter and play settings in the ini file, runs the 50 ms panel timer while
// playing and the 1 s title timer, and sets the volume from the menu. User-interface thread.
#pragma once
#include <string>
#include <vector>

#include "programs/common/CShellFrame.h"
#include "programs/common/CTabView.h"
#include "programs/ondrel/COndrelPanelBar.h"

class CFileListView;
class CTreeBankView;

// What the frame asks of the MIDI file list's page; the page's view implements it.
class MidiListPage {
 public:
  virtual ~MidiListPage() = default;
  // The tone list shows the instruments of the selected song.
  virtual void ShowFilesInList() = 0;
  // Files dropped on the main window, in drop order.
  virtual void AddDroppedFiles(const std::vector<std::string>& files) = 0;
  // The selected song is read again (the channel masks changed).
  virtual void ReadSelectedSongAgain() = 0;
};

class CMainFrame : public CShellFrame {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  CMainFrame();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Stops the player, then destroys the tab view (its pages from the last to the first)
  // before the frame, whose destruction writes the settings.
  BOOL DestroyWindow() override;
  BOOL OnCreateClient(CCreateContext* context) override;
  void SetTrayIcon(bool) override {}

  // The view class of the MIDI file list's page.
  static const CRuntimeClass* MidiListClass;

  // The tab view lays out its page again and the tone list follows the page shown.
  void ShowPageOfTab();
  // The tab view shows page `index` (0 MIDI files, 1 banks) as a click on its tab does.
  void SelectTab(int index);
  // The panel timer runs until a tick finds no player thread.
  void StartPanelTimer();
  void UpdateToolbarBitmap();
  CTreeBankView* BankTree() const;
  CFileListView* ToneList() const;

  CTabSplitterWnd m_wndSplitter;
  CTabView m_wndTabView;
  COndrelPanelBar m_wndPanelBar;
  bool m_timer1000Running = false;
  bool m_timer1001Running = false;

  // The normal rectangle of a first start, centred on the primary screen.
  static CRect FirstRunRectangle();

 protected:
  CControlBar& PanelBar() override { return m_wndPanelBar; }
  // The bars are shown and hidden here, in a frame that keeps its size.
  CControlBar* BarOfCommand(UINT) override { return nullptr; }
  BOOL OnProgramCommand(UINT id, CCmdUI* ui) override;
  int MenuVolume() const override;
  void SetMenuVolume(int volume) override { m_wndPanelBar.SetVolume(volume); }
  void OnTrayMenu() override {}
  int OnCreate() override;
  void OnDestroy() override;
  void OnTimer(UINT id) override;
  void OnDropFiles(HDROP drop) override;

 private:
  void OnClose();
  void ReadSettings();
  void WriteSettings();
  void PlaceWindow();
  CCmdTarget noCommands_;
  bool closePending_ = false;
  bool settingsWritten_ = false;
};
