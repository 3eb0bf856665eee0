/*
 * Routes the shared menu and transport commands to the virtual methods of the derived application
 * and supplies its start-up steps. OpenIniFile has to come before ReturnToFileDirectory, which
 * reads the profile it selects. PauseFlag is shared by the menu's check mark and
 * ToggleEnginePause.
 */
#include "programs/common/CShellApp.h"

#include <unistd.h>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "platform/kernel/process_priority.h"
#include "programs/common/resources/shell_ids.h"

using namespace shell;

int PauseFlag = 0;

LRESULT CShellApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return CWinApp::HandleMessage(message, wParam, lParam);
  // Non-null when only the state of a menu item or button is wanted; the cases then return 1
  // without running the command.
  CCmdUI* ui = CommandStateQuery(wParam, lParam);
  switch (CommandId(wParam)) {
    case ID_PREVIOUS:
      if (!ui) OnPrevious();
      return 1;
    case ID_REWIND:
      if (!ui) OnRewind();
      return 1;
    case ID_PLAY:
      if (!ui) OnPlay();
      return 1;
    case ID_PAUSE:
      if (ui)
        ui->SetCheck(PauseFlag ? 1 : 0);
      else
        OnPause();
      return 1;
    case ID_STOP:
      if (!ui) OnStop();
      return 1;
    case ID_FORWARD:
      if (!ui) OnForward();
      return 1;
    case ID_NEXT:
      if (!ui) OnNext();
      return 1;
    case ID_FILE_OPEN:
      if (!ui) OnFileOpen();
      return 1;
    case ID_APP_ABOUT:
      if (!ui) OnAppAbout();
      return 1;
    case ID_HELP_FINDER:
      if (!ui) OnHelp();
      return 1;
    default:
      return CWinApp::HandleMessage(message, wParam, lParam);
  }
}

void CShellApp::OpenIniFile() {
  // A path that is already set is kept, and the folder and ini path follow from it.
  if (m_moduleFileName.empty()) m_moduleFileName = ExecutablePath();
  m_exeFolder = ProgramFolderOf(m_moduleFileName);
  m_iniPath = IniPathFor(ProgramNameOf(m_moduleFileName), m_exeFolder);
  SetProfileFile(m_iniPath);
}

bool CShellApp::CreateMainFrame(CFrameWnd* frame) {
  m_pMainWnd = frame;
  if (!frame->LoadFrame(IDR_MAINFRAME,
                        WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | FWS_ADDTOTITLE | FWS_PREFIXTITLE, nullptr,
                        "AfxFrameOrViewZems")) {
    if (m_pMainWnd == frame) m_pMainWnd = nullptr;
    return false;
  }
  frame->InitialUpdateFrame(true);
  frame->SetTitle("無題");
  frame->OnUpdateFrameTitle(true);
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  frame->DragAcceptFiles(true);
  return true;
}

void CShellApp::RaisePriority() {
  // Saved even when HighPriority is 0, so the field holds the class found at the start in either
  // case.
  m_savedPriorityClass = GetPriorityClass();
  if (HighPriority) SetPriorityClass(HIGH_PRIORITY_CLASS);
}

void CShellApp::ReturnToFileDirectory() {
  // The current folder is the default, so a missing entry changes nothing.
  const std::string folder = GetProfileString("Movement", "FileDirectory", CurrentDirectory().c_str());
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
    // A folder that is gone leaves the current folder as it is.
  }
}

void CShellApp::ToggleEnginePause() {
  PauseFlag = !PauseFlag;
  if (Engine.PlayerThread.load() == nullptr) return;
  if (PauseFlag) {
    // The event is reset before CmdPause is posted, so it is already unset when the command is
    // read. Resuming posts no command and only sets the event.
    Engine.PlayerEvent->Reset();
    PostPlayCommand(CmdPause);
  } else {
    Engine.PlayerEvent->Set();
  }
}
