// Kestrim's application object: the program folder and its ini file, the recent files, the
// single-document template, the command line, the engine in the reduced form that sounds
// patches, and the About and Help commands. User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"

class CKestrimApp : public CWinApp {
 public:
  CKestrimApp() : CWinApp("Kestrim") {}
  BOOL InitInstance() override;
  int ExitInstance() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnHelp();
  void OnAppAbout();

  std::string m_exeFolder;
  std::string m_iniPath;
  std::string m_compareInstrument;

 private:
  bool registration_ = false;
};

extern CKestrimApp theApp;
