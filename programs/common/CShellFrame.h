// The main frame that the windowed players build on: a fixed-size frame filled by the main
// toolbar, the program's panel bar, the command bar and the status bar. It offers every
// command to the program's command document first, shows and hides the bars, sets the
// volume from the menu, keeps the tray icon and its clicks, takes dropped files, draws the
// line below the bars and keeps the palette of displays that work through one. The 50 ms
// timer's steps (buttons held down, intro mode, the Play button's picture) are here for the
// program's timer to call. User-interface thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "programs/common/CGradientToolBar.h"
#include "programs/common/tray_clicks.h"

class CShellFrame : public CFrameWnd {
 public:
  // The command document, a member of the program's frame, is offered every command first.
  explicit CShellFrame(CCmdTarget& document) : document_(document) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;

  // The tray icon added or removed.
  virtual void SetTrayIcon(bool on) = 0;

  // Makes the frame as tall as its bars (and what the program adds below them) and exactly
  // as wide, with two pixels of client area below them for the line.
  void FitWindowToBars();
  // Whether the Play button shows the picture it has while the player runs.
  bool PlayButtonShowsPlaying() const;
  // The Play button shows whether the player runs.
  void ShowPlayState(bool running);
  // The frame palette realised on a palette display (true when colours changed).
  BOOL RealizeFramePalette();

  CStatusBar m_wndStatusBar;
  CMainToolBar m_wndToolBar;
  CGradientToolBar m_wndCommandBar;
  CRect m_rectBelowBars;
  int m_held = 0;
  int Intoro = 0;
  int SaveWindow = 1;
  int SaveMovement = 1;
  CSize m_frameSize;
  // Empty on true-colour displays.
  CPalette m_palette;
  int m_playImage = -1;
  int m_playingImage = -1;

 protected:
  // ---- what each program supplies ----
  virtual int OnCreate() = 0;
  virtual void OnDestroy() = 0;
  virtual void OnTimer(UINT id) = 0;
  virtual void OnDropFiles(HDROP drop) = 0;
  virtual CControlBar& PanelBar() = 0;
  // The bar a View command shows and hides (the shell knows the toolbar, the status bar,
  // the panel bar and the command bar), else null.
  virtual CControlBar* BarOfCommand(UINT id);
  // The volume the menu's volume items check, and setting one from them.
  virtual int MenuVolume() const = 0;
  virtual void SetMenuVolume(int volume) = 0;
  // The tray icon's menu at the cursor.
  virtual void OnTrayMenu() = 0;
  // The frame's own commands beyond the bars and the volume; true when it took the command.
  virtual BOOL OnProgramCommand(UINT id, CCmdUI* ui);
  // What the frame adds below the bars to its height.
  virtual int HeightBelowBars() { return 0; }

  // ---- the shared steps ----
  // The main toolbar from `toolBar` and the status bar with the song title pane; the Play
  // button's two pictures, the second taken from the button `playingPicture`, which goes.
  bool CreateMainBars(UINT toolBar, UINT titlePane, UINT playingPicture);
  bool CreateCommandBar(UINT commandBar);
  // The panel bar's seek slider thick enough to grab and its volume slider from 0 to 500 %.
  void SetUpPanelSliders(CWnd& panel, UINT seekSlider, UINT volumeSlider);
  // The frame's size from its bars, at the position of the last session.
  void RestorePlacement();
  // Writes the normal position to [Window Size]; `written` hears of each write.
  void WriteWindowPlacement(const std::function<void(bool)>& written);
  // The tray icon with the program's tip, added or removed.
  void ShowTrayIcon(bool on, UINT iconResource, const char* tip);
  // The files dropped, after the frame came to the front; the drop is finished.
  std::vector<std::string> TakeDroppedFiles(HDROP drop);
  // The player's command while the rewind or forward button is held down over it (0 when
  // none is).
  int HeldButtonCommand();
  // Intro mode at the song's position: true when the next song is due.
  bool IntroWantsNext(int position);
  // The song title pane shows the engine's title, written again only when it changed.
  void ShowSongTitle();
 private:
  void OnPaint();
  void OnTrayIcon(UINT mouseMessage);
  BOOL OnFrameCommand(UINT id, CCmdUI* ui);

  CCmdTarget& document_;
  bool m_lastSeenRunning = false;
  // The position at which intro mode last asked for the next song.
  int m_introPosition = 0;
  std::string m_lastTitle;  // what the title pane shows
  TrayClicks m_trayClicks;
};
