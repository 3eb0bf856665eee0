#include "programs/corvane/CCorvaneApp.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "engine/files/play_list_file.h"
#include "engine/play/player.h"
#include "platform/automation/automation.h"
#include "platform/kernel/process_priority.h"
#include "platform/shell/shell.h"
#include "programs/common/CAboutBox.h"
#include "programs/common/engine_window_sink.h"
#include "programs/common/help_folder.h"
#include "programs/corvane/CMainFrame.h"
#include "programs/corvane/CSaveWaveFileDialog.h"
#include "programs/corvane/CVelmoXCtrl.h"
#include "programs/corvane/corvane_program.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

CCorvaneApp theApp;

namespace {

EngineWindowSink engineSink;

bool EqualIgnoringCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

CCorvaneApp::CCorvaneApp() : CShellApp("Corvane") {}

CCorvaneApp::~CCorvaneApp() = default;

CMainFrame* CCorvaneApp::MainFrame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

// ---- paths and switches ---------------------------------------------------------------------
bool CCorvaneApp::IsRenderChannelSwitch(const std::vector<std::string>& args) {
  return !args.empty() && ::IsRenderChannelSwitch(args[0].c_str());
}

int CCorvaneApp::StartComServer() {
  m_comReady = 1;
  const std::string module = m_moduleFileName.empty() ? ExecutablePath() : m_moduleFileName;
  std::vector<const char*> argv;
  for (const std::string& a : m_args) argv.push_back(a.c_str());
  if (const int registration = ServerRegistrationSwitch(int(argv.size()), argv.data())) {
    const bool done = registration == 1 ? RegisterCorvaneServer(module) : UnregisterCorvaneServer();
    m_exitCode = done ? 0 : 1;
    m_comReady = 0;
    return 0;
  }
  // Without a session bus the player runs as ever, only no client can reach it.
  std::string error;
  comServer_ = std::make_unique<AutomationServer>();
  if (!SessionBusAvailable() || !comServer_->RegisterClassObject(CVelmoXCtrl::ClassObject(), &error)) {
    if (!error.empty()) std::fprintf(stderr, "Corvane: no automation server: %s\n", error.c_str());
    comServer_.reset();
    m_comReady = 0;
    return 1;
  }
  // A client's call waits until the player is ready, and while a dialog or an export holds
  // the interface, so that clients and the window never act on the engine at once.
  comServer_->SetBusyCheck([this] { return !m_engineReady || WaveExportRunning || IsModalLoopRunning(); });
  return 1;
}

int CCorvaneApp::RunRenderChannel() {
  TheProgram.ExeFolder = m_exeFolder;
  TheProgram.IniPath = m_iniPath;
  std::vector<std::string> words = {m_moduleFileName};
  words.insert(words.end(), m_args.begin(), m_args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return TheProgram.RunRenderChannel(int(words.size()), argv.data()) == kExitDone;
}

void CCorvaneCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL last) {
  if (flag) {
    if (EqualIgnoringCase(param, "Regserver"))
      m_nShellCommand = AppRegister;
    else if (EqualIgnoringCase(param, "Unregserver"))
      m_nShellCommand = AppUnregister;
  } else {
    // Start-up changes the current folder later on, and the engine looks for relative names
    // in the program folder: a name is taken from the folder the user started us in, now.
    const std::string path = FullPathOf(param);
    if (m_strFileName.empty()) m_strFileName = path;
    if (playList_ && playList_->SetAt(m_count, path.c_str())) {
      theApp.AddToRecentFileList(path.c_str());
      ++m_count;
    }
  }
  if (last) {
    if (m_nShellCommand == FileNew && !m_strFileName.empty()) m_nShellCommand = FileOpen;
    m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
  }
}

// ---- start-up and exit ------------------------------------------------------------------------
BOOL CCorvaneApp::InitInstance() {
  RegisterCorvaneResources();
  SetMessageSink(&engineSink);
  SetSentMessagePump(&ServeSentMessages);

  if (!StartComServer()) return false;

  OpenIniFile();

  if (IsRenderChannelSwitch(m_args)) return RunRenderChannel();

  LoadRecentFiles();
  AdvancedMenu = int(GetProfileInt("Sonvel", "AdvancedMenu", 0));

  // A play list on the command line stands for its songs, as when it is opened in the window.
  std::vector<std::string> arguments;
  for (const std::string& a : m_args) {
    if (IsSwitchArgument(a)) {
      arguments.push_back(a);
      continue;
    }
    for (std::string& song : SongsNamedBy(FullPathOf(a))) arguments.push_back(std::move(song));
  }
  m_args = std::move(arguments);

  bool commandLineFiles = false;
  if (!m_args.empty()) {
    ::PlayList& list = Engine.PlayList;
    const int slots = int(m_args.size());
    list.Reset(slots);
    CCorvaneCommandLineInfo info(&list.list);
    ParseCommandLine(info);
    // Switches keep empty slots beyond the entries; the walk and the random order see only
    // the entries.
    list.list.count = info.m_count;
    if (list.shuffle) list.shuffle->count = info.m_count;
    commandLineFiles = info.m_nShellCommand == CCommandLineInfo::FileOpen;
  }

  auto* frame = new CMainFrame;
  if (!CreateMainFrame(frame)) return false;
  frame->m_wndPlayListBar.SetItemCount(Engine.PlayList.list.count);

  if (!Engine.Init(frame->GetSafeHwnd(), m_exeFolder.c_str(), m_iniPath.c_str())) return false;
  Engine.LoadMovementSettings();
  frame->m_wndPanelBar.SetVolume(Engine.State.Amplification);
  m_engineReady = 1;

  RaisePriority();

  if (commandLineFiles) {
    RefreshTitle();
    if (PlayAuto) OnPlay();
  }

  ReturnToFileDirectory();
  return true;
}

int CCorvaneApp::ExitInstance() {
  if (m_engineReady) {
    SetPriorityClass(m_savedPriorityClass);
    m_engineReady = 0;
    OnStop();
    Engine.Free();
  } else if (Engine.Params.MixBlock) {
    Engine.Free();
  }
  ReapEndedPlayer();
  if (m_comReady) {
    comServer_.reset();
    m_comReady = 0;
  }
  SaveRecentFiles();
  SetSentMessagePump(nullptr);
  SetMessageSink(nullptr);
  return m_exitCode;
}

BOOL CCorvaneApp::OnIdle(LONG count) {
  // Keeps the user-interface thread from spinning while the player runs.
  Sleep(50);
  return CWinApp::OnIdle(count);
}

// ---- documents, help, title ---------------------------------------------------------------------
BOOL CCorvaneApp::OpenDocumentFile(const char* path) {
  if (Engine.PlayerThread.load()) OnStop();
  ReplacePlayList(path);
  RefreshTitle();
  if (CMainFrame* frame = MainFrame()) frame->m_wndPanelBar.RedrawAll();
  if (PlayAuto) OnPlay();
  return true;
}

void CCorvaneApp::OnHelp() {
  const std::string folder = FindHelpFolder(m_exeFolder, "helpcorvane");
  const std::string page = folder + "/index.htm";
  if (ShellExecute(nullptr, "open", page.c_str(), nullptr, folder.c_str(), SW_SHOW) <= 32)
    AfxMessageBox(
        "ヘルプファイルの表示に失敗しました。helpcorvane ディレクトリにある index.htm "
        "ファイルをブラウザで表示してください。");
}

void CCorvaneApp::OnAppAbout() {
  CAboutBox about(m_pMainWnd);
  about.DoModal();
}

void CCorvaneApp::ShowAboutWithoutWaiting() {
  // One box at a time; its OK destroys the window, and the next call makes a new one.
  if (!aboutBox_ || !aboutBox_->GetSafeHwnd()) {
    aboutBox_ = std::make_unique<CAboutBox>(m_pMainWnd);
    if (!aboutBox_->Create(CAboutBox::IDD, m_pMainWnd)) return;
  }
  aboutBox_->ShowWindow(SW_SHOW);
}

void CCorvaneApp::RefreshTitle() {
  if (!MainFrame()) return;
  Engine.DefaultTitle = Engine.IsCurrentIndexValid() ? "" : "無題";
  Engine.TitleSuffix = " - Corvane";
  Engine.UpdateTitle();
}
