#include "programs/tambrin/CTambrinApp.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "engine/files/play_list_file.h"
#include "platform/kernel/process_priority.h"
#include "platform/shell/shell.h"
#include "programs/common/CSelectFileDialog.h"
#include "programs/common/engine_window_sink.h"
#include "programs/common/folder_songs.h"
#include "programs/common/help_folder.h"
#include "programs/tambrin/CMainFrame.h"
#include "programs/tambrin/platform_midi_out.h"
#include "programs/tambrin/resources/tambrin_ids.h"

using namespace tambrin;

CTambrinApp theApp;

namespace {

EngineWindowSink windowSink;
// What the first driver call read, handed to the frame once that call is done.
DriverStatusRecord firstStatus{};

void DriverBound(void*) {
  if (CWnd* frame = theApp.m_pMainWnd) frame->PostMessage(WM_DRIVER_BOUND, 0, 0);
}

// Called on the player thread as a song starts: the title follows on the interface thread.
void SongStarted(void*, const char*) {
  if (CWnd* frame = theApp.m_pMainWnd) frame->PostMessage(WM_SONG_STARTED, 0, 0);
}

class CAboutDialog : public CDialog {
 public:
  explicit CAboutDialog(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_VERSION_TEXT, "x64 Version 3.3 (001)");
    return true;
  }
};

// The folder of the driver's help pages: "helpmirello" in the program's path cut before
// "/Tambrin/Release64" (any case), or else at its last slash, or in the installed suite's
// data folder.
std::string HelpFolder(const std::string& modulePath) {
  return FindHelpFolder(CutBeforeFolder(modulePath, "/tambrin/release64"), "helpmirello");
}

}  // namespace

const DriverStatusRecord& FirstDriverStatus() { return firstStatus; }

CTambrinApp::CTambrinApp() : CShellApp("Tambrin") {}

CMainFrame* CTambrinApp::MainFrame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

// ---- start-up and exit ------------------------------------------------------------------------
BOOL CTambrinApp::InitInstance() {
  RegisterTambrinResources();
  m_serverExistedAtStart = ShareNameBlockExists();

  OpenIniFile();
  LoadRecentFiles();

  bool commandLineFiles = false;
  int count = 0;
  if (!m_args.empty()) {
    player.playList.Reset(int(m_args.size()));
    for (const std::string& arg : m_args) {
      if (IsSwitchArgument(arg)) continue;
      // The current folder changes to FileDirectory below: a relative name is taken from
      // the folder the user started us in, now.
      const std::string path = FullPathOf(arg);
      if (player.playList.list.SetAt(count, path.c_str())) {
        AddToRecentFileList(path.c_str());
        ++count;
      }
    }
    // Switches leave empty slots behind the entries; the walk sees only the entries.
    player.playList.list.count = count;
    if (player.playList.shuffle) player.playList.shuffle->count = count;
    commandLineFiles = count > 0;
  }

  auto* frame = new CMainFrame;
  if (!CreateMainFrame(frame)) return false;

  player.backend = m_backend ? m_backend : &PlatformMidiOutBackend();
  player.sink = &windowSink;
  player.owner = frame->GetSafeHwnd();
  player.caption = "Tambrin";
  player.songStarted = &SongStarted;

  // Loading the driver may start the synthesizer server and wait for it: never here.
  driver.SetModulePath(m_moduleFileName);
  driver.BeginBinding(&firstStatus, &DriverBound, nullptr);

  m_running = 1;
  RaisePriority();

  if (commandLineFiles) {
    UpdateTitle();
    if (PlayAuto) OnPlay();
  }
  ReturnToFileDirectory();
  return true;
}

int CTambrinApp::ExitInstance() {
  if (m_running) {
    SetPriorityClass(m_savedPriorityClass);
    m_running = 0;
    OnStop();
  }
  const bool attached = driver.Attached();
  driver.Free();
  // The reference our attach took on a server that started for us.
  if (attached && !m_serverExistedAtStart) ReleaseShareNameReference();
  m_serverExistedAtStart = true;
  SaveRecentFiles();
  return 0;
}

BOOL CTambrinApp::OnIdle(LONG count) {
  Sleep(50);
  return CWinApp::OnIdle(count);
}

// ---- commands ----------------------------------------------------------------------------------
LRESULT CTambrinApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    CCmdUI* ui = CommandStateQuery(wParam, lParam);
    switch (CommandId(wParam)) {
      case ID_VOLUME_CONTROL:
        if (!ui) ShellExecute(nullptr, "open", "sndvol.exe", "-m 77530622", nullptr, SW_SHOW);
        return 1;
      case ID_AUDIO_PROPERTIES:
        if (!ui) ShellExecute(nullptr, "open", "control.exe", "mmsys.cpl", nullptr, SW_SHOW);
        return 1;
      default:
        break;
    }
  }
  return CShellApp::HandleMessage(message, wParam, lParam);
}

// ---- transport -----------------------------------------------------------------------------------
bool CTambrinApp::SetPlayListEntry(int index, const char* path) {
  const int count = player.playList.list.count;
  if (!player.playList.list.SetAt(index, path)) return false;
  if (index >= count - 9) AddToRecentFileList(path);
  return true;
}

void CTambrinApp::FillPlayListFromCurrentDirectory() {
  const std::vector<std::string> files = MidiFilesOfCurrentFolder();
  const int n = int(files.size());
  if (n > 0 && player.playList.Reset(n))
    for (int i = 0; i < n; ++i) SetPlayListEntry(i, files[size_t(i)].c_str());
}

void CTambrinApp::OnPlay() {
  if (Playing()) {
    if (PauseFlag) OnPause();
    return;
  }
  if (player.playList.list.count == 0) {
    FillPlayListFromCurrentDirectory();
    if (player.playList.list.count == 0) return;
  }
  player.Join();
  const int savedRandom = player.random;
  const int started = player.songsStarted;
  if (m_chosenEntry) player.random = 0;
  player.mailbox = 0;
  if (!player.Start()) return;
  if (m_chosenEntry) {
    // The chosen song is picked before Random may pick others.
    for (int waited = 0; waited < 3000 && player.songsStarted == started && Playing(); waited += 10)
      ServeSentMessages(10);
    player.random = savedRandom;
  }
  if (PauseFlag) {
    PauseFlag = 0;
    OnPause();
  }
}

void CTambrinApp::OnPause() {
  PauseFlag = !PauseFlag;
  if (!Playing()) return;
  if (PauseFlag) {
    player.resumeEvent.Reset();
    player.Post(CmdPause);
  } else {
    player.resumeEvent.Set();
  }
}

void CTambrinApp::OnStop() {
  if (!player.thread) return;
  if (Playing()) {
    player.Post(CmdStop);
    // A paused player wakes, then sees the stop at its next look at the mailbox; the pause
    // flag stays set, so the next Play starts paused.
    player.resumeEvent.Set();
    WaitThreadServingSentMessages(player.thread, INFINITE);
  }
  player.Join();
}

void CTambrinApp::OnNext() {
  if (Playing()) {
    player.Post(CmdNext);
  } else if (player.playList.current < player.playList.list.count - 1) {
    player.playList.current = player.playList.current + 1;
    UpdateTitle();
  }
  if (CMainFrame* frame = MainFrame()) frame->m_wndPanelBar.RedrawAll();
}

void CTambrinApp::OnPrevious() {
  if (Playing()) {
    player.Post(CmdPrevious);
  } else if (player.playList.current > 0) {
    player.playList.current = player.playList.current - 1;
    UpdateTitle();
  }
  if (CMainFrame* frame = MainFrame()) frame->m_wndPanelBar.RedrawAll();
}

void CTambrinApp::OnRewind() {
  if (Playing()) player.Post(CmdBack1s);
}

void CTambrinApp::OnForward() {
  if (Playing()) player.Post(CmdForward1s);
}

void CTambrinApp::TakePlayList(const StringList& files, int start) {
  OnStop();
  player.playList.Clear();
  player.playList.Reset(files.count);
  for (int i = 0; i < files.count; ++i)
    if (files.items[i]) SetPlayListEntry(i, files.items[i]);
  if (start >= 0 && start < files.count) player.playList.current = start;
  UpdateTitle();
  if (CMainFrame* frame = MainFrame()) frame->m_wndPanelBar.RedrawAll();
  if (PlayAuto) {
    m_chosenEntry = start >= 0;
    OnPlay();
    m_chosenEntry = 0;
  }
}

void CTambrinApp::OnFileOpen() {
  CSelectFileDialog dialog("MIDI ファイル (*.mid)|*.mid|すべてのファイル (*.*)|*.*||", m_pMainWnd);
  dialog.m_maxFileBytes = 65000;
  dialog.m_paneList.Assign(player.playList.list);
  if (dialog.DoModal() != IDOK) return;
  StringList files;
  int start = -1;
  if (dialog.m_paneList.count > 0) {
    files.Assign(dialog.m_paneList);
    if (dialog.m_closedByPlay) start = dialog.m_playRow;
  } else {
    for (const std::string& name : dialog.GetPathNames()) files.Add(name.c_str());
  }
  if (files.count > 0) TakePlayList(files, start);
  files.Clear();
}

BOOL CTambrinApp::OpenDocumentFile(const char* path) {
  StringList one;
  one.Add(path);
  TakePlayList(one);
  one.Clear();
  return true;
}

void CTambrinApp::UpdateTitle() {
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  const int index = player.playList.current;
  if (index < 0 || index >= player.playList.list.count || !player.playList.list.items[index]) {
    frame->SetTitle("無題");
  } else {
    const char* name = player.playList.list.items[index];
    // Read for its length while nothing plays; a playing song was read by the player.
    if (!Playing()) player.PlayFile(name, 0);
    const char* slash = std::strrchr(name, '/');
    frame->SetTitle(slash ? slash + 1 : name);
  }
  frame->OnUpdateFrameTitle(true);
}

void CTambrinApp::OnHelp() {
  if (!OpenHelpIndex(HelpFolder(m_moduleFileName)))
    AfxMessageBox(
        "ヘルプファイルの表示に失敗しました。helpmirello ディレクトリにある index.htm "
        "ファイルをブラウザで表示してください。",
        MB_OK | MB_ICONWARNING);
}

void CTambrinApp::OnAppAbout() {
  CAboutDialog about(m_pMainWnd);
  about.DoModal();
}
