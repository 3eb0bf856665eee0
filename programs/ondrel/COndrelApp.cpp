/*
 * Brings the studio up and takes it down again, and opens its help page and about box.
 * InitInstance works in a fixed order: ini path, settings, document template, frame, then the
 * engine, which is given the frame's window handle. A configuration named on the command line is
 * opened with the frame and again once the engine runs. EngineReady is set only after all this has
 * worked, and ExitInstance reads it to decide how much to undo.
 */
#include "programs/ondrel/COndrelApp.h"

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "platform/base/base.h"
#include "platform/kernel/process_priority.h"
#include "platform/shell/shell.h"
#include "programs/common/engine_window_sink.h"
#include "programs/common/help_folder.h"
#include "programs/ondrel/CMainFrame.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CTreeBankView.h"
#include "programs/ondrel/resources/ondrel_ids.h"
#include "programs/ondrel/resources/ondrel_resources.h"

using namespace ondrel;

namespace {

EngineWindowSink engineSink;

// The view the document template needs; the visible views are the frame's.
class COndrelView : public CView {
  DECLARE_DYNCREATE(COndrelView)

 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(COndrelView, CView)

// A file named on the command line, taken from the folder the user started us in.
class COndrelCommandLineInfo : public CCommandLineInfo {
 public:
  void ParseParam(const char* param, BOOL flag, BOOL last) override {
    // The first name that is not a switch wins; later ones are ignored.
    if (!flag && m_strFileName.empty()) m_strFileName = FullPathOf(param);
    // Tested on the last parameter whether or not it is a switch, so a name followed by switches
    // still opens.
    if (last && !m_strFileName.empty()) m_nShellCommand = FileOpen;
  }
};

class COndrelAboutBox : public CDialog {
 public:
  explicit COndrelAboutBox(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ABOUT_VERSION, "x64 Version 3.3 (001)");
    SetDlgItemText(IDC_ABOUT_ENGINE, "Sonvel x64 Version 3.3 (001)");
    return true;
  }
};

}  // namespace

BOOL COndrelApp::InitInstance() {
  RegisterOndrelFrameResources();
  SetMessageSink(&engineSink);
  SetSentMessagePump(&ServeSentMessages);

  if (m_moduleFileName.empty()) m_moduleFileName = ExecutablePath();
  m_exeFolder = ProgramFolderOf(m_moduleFileName);
  m_iniPath = IniPathFor(ProgramNameOf(m_moduleFileName), m_exeFolder);
  SetProfileFile(m_iniPath);
  LoadStdProfileSettings(8);
  LoadPlayerSettings();
  // ProcessShellCommand creates the document and the frame from this template, so it must be added
  // first.
  AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(COndrelDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(COndrelView)));

  COndrelCommandLineInfo info;
  ParseCommandLine(info);
  if (!ProcessShellCommand(info) || !m_pMainWnd) return false;
  CMainFrame* frame = MainFrame();
  if (!frame) return false;
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  if (CWnd* first = frame->m_wndTabView.Page(0)) first->SetFocus();
  frame->DragAcceptFiles(true);

  // A failure here leaves EngineReady at 0, and ExitInstance then frees the engine only if
  // MixBlock is set.
  if (!Engine.Init(frame->GetSafeHwnd(), m_exeFolder.c_str(), m_iniPath.c_str())) return false;
  Engine.Params.Reverb = int(GetProfileInt("Movement", "Reverb", 1));
  Engine.Params.Chorus = int(GetProfileInt("Movement", "Chorus", 1));
  frame->m_wndPanelBar.SetVolume(Engine.State.Amplification);
  // The engine's start loaded the configured file over the one the command line named.
  auto* doc = dynamic_cast<COndrelDoc*>(frame->GetActiveDocument());
  if (doc && info.m_nShellCommand == CCommandLineInfo::FileOpen) doc->OnOpenDocument(info.m_strFileName.c_str());
  if (doc && doc->m_pBankTree) doc->m_pBankTree->Fill();
  frame->ShowPageOfTab();
  m_playerDoc = doc;
  EngineReady = 1;

  // Kept before the class is raised, so ExitInstance can put back the one the process started
  // with.
  m_savedPriorityClass = GetPriorityClass();
  if (HighPriority) SetPriorityClass(HIGH_PRIORITY_CLASS);
  const std::string folder = GetProfileString("Movement", "FileDirectory", CurrentDirectory().c_str());
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
    // A folder that is gone leaves the current folder as it is.
  }
  return true;
}

int COndrelApp::ExitInstance() {
  if (EngineReady) {
    SetPriorityClass(m_savedPriorityClass);
    EngineReady = 0;
    // The player must stop before Engine.Free, as its thread works with the engine.
    OnStop();
    Engine.Free();
  } else if (Engine.Params.MixBlock) {
    Engine.Free();
  }
  m_playerDoc = nullptr;
  if (m_pRecentFileList) m_pRecentFileList->WriteList();
  SetSentMessagePump(nullptr);
  SetMessageSink(nullptr);
  return 0;
}

void COndrelApp::OnHelp() {
  const std::string folder = FindHelpFolder(m_exeFolder, "helpondrel");
  const std::string page = folder + "/index.htm";
  // ShellExecute reports success with a value above 32; anything else brings up the message
  // telling the user which file to open by hand.
  if (ShellExecute(nullptr, "open", page.c_str(), nullptr, folder.c_str(), SW_SHOW) <= 32)
    AfxMessageBox(
        "ヘルプファイルの表示に失敗しました。helpondrel ディレクトリにある index.htm "
        "ファイルをブラウザで表示してください。",
        MB_ICONWARNING);
}

void COndrelApp::OnAppAbout() {
  COndrelAboutBox about(m_pMainWnd);
  about.DoModal();
}
