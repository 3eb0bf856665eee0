// Ondrel's application object: the transport entry points that the document, the tone list
// and the dialogs call around every change of the banks. User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/ui.h"

class CMainFrame;

class COndrelApp : public CWinApp {
 public:
  COndrelApp() : CWinApp("Ondrel") {}
  // Stops the player thread; whether one ran. No player thread exists yet, so nothing runs.
  virtual bool OnStop() { return false; }
  // Starts playing the selected song (with resume: at the position it was stopped at).
  virtual void OnPlay(bool /*resume*/ = false) {}

  // Start-up: the ini file, the document template and the frame, then the engine, which
  // loads the configured configuration; one named on the command line is loaded again.
  BOOL InitInstance() override;
  int ExitInstance() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnHelp();
  void OnAppAbout();
  CMainFrame* MainFrame() const;

  std::string m_exeFolder;
  std::string m_iniPath;
  int HighPriority = 1;    // the process runs in the high priority class
  int EngineReady = 0;     // from a successful engine start until exit
  uint32_t m_savedPriorityClass = 0;

  int PlayAuto = 1;  // list and document changes restart playing
  int Repeat = 0;    // the frame's play switches until the frame holds them
  int Random = 0;
  int Intro = 0;
};

// The running application, or null (tests that build a document alone).
COndrelApp* OndrelApp();
// Stops the player around a change of the banks; Restart plays again with the resume
// request when it ran before and PlayAuto is on.
class PlayerPause {
 public:
  PlayerPause();
  void Restart();

 private:
  bool ran_ = false;
};
