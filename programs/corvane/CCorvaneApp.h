// Corvane's application object (one static instance): start-up with the command line and the
// ini file, the main frame and the engine with the frame as its owner; the transport that
// starts, pauses, stops and steps the player thread and fills the play list; and the exit
// that stops the player, frees the engine and writes the recent-file list.
// User-interface thread. The player thread is only ever told things through the engine's
// mailbox and its player event.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "programs/common/CShellApp.h"

class AutomationServer;
class CMainFrame;

// The command line: file names go into the play list (and the recent-file list), the
// RegServer and UnregServer switches into the shell command; other switches are ignored.
class CCorvaneCommandLineInfo : public CCommandLineInfo {
 public:
  explicit CCorvaneCommandLineInfo(StringList* playList) : playList_(playList) {}
  void ParseParam(const char* param, BOOL flag, BOOL last) override;
  int m_count = 0;  // play-list entries stored

 private:
  StringList* playList_;
};

class CCorvaneApp : public CShellApp {
 public:
  CCorvaneApp();
  ~CCorvaneApp() override;
  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL OnIdle(LONG count) override;
  BOOL OpenDocumentFile(const char* path) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Start-up helpers.
  int StartComServer();
  int RunRenderChannel();
  // A first argument of exactly '-' or '/' and 'c' (either case).
  static bool IsRenderChannelSwitch(const std::vector<std::string>& args);

  // Transport.
  void OnPlay() override;
  void OnPause() override;
  void OnStop() override;
  void OnNext() override;
  void OnPrevious() override;
  void OnRewind() override;
  void OnForward() override;
  void OnFileOpen() override;
  void OnHelp() override;
  void OnAppAbout() override;
  // The About box for a caller that must not wait for it to be closed (the bus).
  void ShowAboutWithoutWaiting();
  CDialog* AboutBox() const { return aboutBox_.get(); }
  void OnSaveAsWave();
  bool SetPlayListEntry(int index, const char* path);
  // The play list becomes the one entry path (also in the recent-file list), and the
  // play-list bar forgets the rows of the old list.
  void ReplacePlayList(const char* path);
  // Starts the player thread as Play does, without Play's timer and title; false when
  // nothing was started.
  bool StartPlayerThread();
  void RefreshTitle();
  // Clears the player handle of a thread that has ended by itself.
  void ReapEndedPlayer();

  CMainFrame* MainFrame() const;

  int AdvancedMenu = 0;
  int m_engineReady = 0;
  int m_resumeRequest = 0;
  int m_resumePosition = 0;
  int m_comReady = 0;
  int m_exitCode = 0;        // what the process ends with: non-zero when registering failed
  int m_lastWaveExport = 0;  // how the last WAVE export ended (CSaveWaveFileDialog::Outcome)
  std::pair<int, int> m_lastWaveProgress{-1, -1};  // its bar's position and end when it closed

 private:
  void FillPlayListFromCurrentDirectory();
  std::unique_ptr<AutomationServer> comServer_;
  std::unique_ptr<CDialog> aboutBox_;
  ThreadHandle playerHandle_ = nullptr;  // the thread this object started, until it is reaped
  bool stopping_ = false;
};

extern CCorvaneApp theApp;
