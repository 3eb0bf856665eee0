// The application object that the windowed players build on: the commands of the transport
// sequence and of the File and Help menus routed to the program's own transport, the ini
// file next to the program (or in the user's configuration folder) with its recent files,
// the main frame's creation, the priority while it runs and the folder the last session
// ended in. Each program's application derives from it and owns its player.
// User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"

// 1 while the user wants the music paused; it stays set while nothing plays, so that the
// next Play starts paused.
extern int PauseFlag;

class CShellApp : public CWinApp {
 public:
  explicit CShellApp(const char* name) : CWinApp(name) {}
  // The shared commands: previous, rewind, play, pause (checked while PauseFlag is set),
  // stop, forward, next, open, about and help; the rest goes to the framework.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  virtual void OnPlay() = 0;
  virtual void OnPause() = 0;
  virtual void OnStop() = 0;
  virtual void OnNext() = 0;
  virtual void OnPrevious() = 0;
  virtual void OnRewind() = 0;
  virtual void OnForward() = 0;
  virtual void OnFileOpen() = 0;
  virtual void OnHelp() = 0;
  virtual void OnAppAbout() = 0;

  std::string m_exeFolder;
  std::string m_iniPath;
  int PlayAuto = 1;
  int HighPriority = 1;
  int TaskbarIcon = 1;
  uint32_t m_savedPriorityClass = 0;

 protected:
  // The program's folder and its ini file, from the executable's path (tests set another).
  void OpenIniFile();
  // The recent-file list of the File menu (eight files), read from the ini file and written
  // back to it.
  void LoadRecentFiles() { LoadStdProfileSettings(8); }
  void SaveRecentFiles() {
    if (m_pRecentFileList) m_pRecentFileList->WriteList();
  }
  // Loads, shows and opens for dropped files the main frame, which becomes m_pMainWnd;
  // false (and no main window) when it could not be made.
  bool CreateMainFrame(CFrameWnd* frame);
  // The high priority while the program runs, when it is wanted; the class it had is kept.
  void RaisePriority();
  // The current folder becomes the one the last session ended in ("FileDirectory"), when
  // it is still there.
  void ReturnToFileDirectory();
  // Pause for a player on the engine's own walk: PauseFlag turns over, and a walk that runs
  // is held at once (the engine's output paused) or let go on.
  static void ToggleEnginePause();
};
