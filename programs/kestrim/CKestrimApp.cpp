/*
 * Starts and ends the patch editor and answers its Help and About commands. InitInstance settles
 * the program folder and the ini path before it reads the recent files, which come from that ini
 * file. It then adds the document template and lets the command line bring up the document and the
 * main window. The engine's mix buffers, sine tables and player event follow once the window is
 * showing, and a failed buffer allocation ends the start. ExitInstance frees the engine and writes
 * the recent list back unless the run was a registration.
 */
#include "programs/kestrim/CKestrimApp.h"

#include "engine/core/synth_engine.h"
#include "platform/base/base.h"
#include "platform/shell/shell.h"
#include "programs/common/CAboutBox.h"
#include "programs/common/help_folder.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CKestrimView.h"
#include "programs/kestrim/CMainFrame.h"
#include "programs/kestrim/resources/kestrim_ids.h"
#include "programs/kestrim/resources/kestrim_resources.h"
#include "programs/kestrim/temporary_patch.h"

using namespace kestrim;

CKestrimApp theApp;

namespace {

// The About box with the build's version lines.
class CKestrimAboutBox : public CAboutBox {
 public:
  using CAboutBox::CAboutBox;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ABOUT_VERSION, "x64 Version " VELMO_VERSION);
    SetDlgItemText(IDC_ABOUT_ENGINE, "Sonvel x64 Version " VELMO_VERSION);
    return true;
  }
};

}  // namespace

BOOL CKestrimApp::InitInstance() {
  RegisterKestrimResources();
  if (m_moduleFileName.empty()) m_moduleFileName = ExecutablePath();
  m_exeFolder = ProgramFolderOf(m_moduleFileName);
  m_iniPath = IniPathFor(ProgramNameOf(m_moduleFileName), m_exeFolder);
  SetProfileFile(m_iniPath);
  LoadStdProfileSettings(8);
  // Patches an ended run could not remove (it was killed) would stay in the user's folder.
  RemoveStaleTemporaryPatches();
  AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CKestrimDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CKestrimView)));
  CCommandLineInfo info;
  ParseCommandLine(info);
  // Noted before the command runs, so the flag is set whichever of the returns below ends the
  // start and ExitInstance leaves the recent list alone.
  registration_ = info.m_nShellCommand == CCommandLineInfo::AppRegister ||
                  info.m_nShellCommand == CCommandLineInfo::AppUnregister;
  if (!ProcessShellCommand(info)) return false;
  if (!m_pMainWnd) return false;
  m_pMainWnd->ShowWindow(SW_SHOW);
  m_pMainWnd->UpdateWindow();
  if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd))
    if (CWnd* tree = frame->m_wndSplitter.GetPane(0, 0)) tree->SetFocus();

  if (!Engine.Params.AllocMixBuffers()) {
    Engine.ErrorBox("Sonvel 再生メモリ不足です");
    return false;
  }
  Engine.OwnerWindow = nullptr;
  InitSineTables();
  if (!Engine.PlayerEvent) Engine.PlayerEvent = new LocalEvent(false, false);
  return true;
}

int CKestrimApp::ExitInstance() {
  Engine.Free();
  if (!registration_ && m_pRecentFileList) m_pRecentFileList->WriteList();
  return 0;
}

void CKestrimApp::OnHelp() {
  const std::string folder = FindHelpFolder(m_exeFolder, "helpkestrim");
  const std::string page = folder + "/index.htm";
  // ShellExecute reports success with a value above 32; 32 and lower are error codes, hence the
  // comparison instead of a null test.
  if (ShellExecute(nullptr, "open", page.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL) <= 32)
    AfxMessageBox(
        "ヘルプファイルの表示に失敗しました。helpkestrim ディレクトリにある index.htm "
        "ファイルをブラウザで表示してください。",
        MB_ICONWARNING);
}

void CKestrimApp::OnAppAbout() {
  CKestrimAboutBox about(m_pMainWnd);
  about.DoModal();
}

LRESULT CKestrimApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    const UINT id = CommandId(wParam);
    if (id == ID_APP_ABOUT || id == ID_HELP_FINDER) {
      // A state query is answered with 1 but runs neither handler, so updating a menu does not
      // open the box or the browser.
      if (!CommandStateQuery(wParam, lParam)) id == ID_APP_ABOUT ? OnAppAbout() : OnHelp();
      return 1;
    }
  }
  return CWinApp::HandleMessage(message, wParam, lParam);
}
