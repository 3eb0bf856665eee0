// Ondrel's player: the transport commands of the application and the player thread that
// walks the MIDI file list. Each song is one open and close of the current output mode, so
// that with WAVE output every song becomes a WAVE file of its own. The player thread never
// touches the list itself: it sends kMoveSelection to the list's window and waits, and the
// selecting flag keeps the Stop and Play that the selection change reaches from acting.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/output/file_modes.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/folder_songs.h"
#include "programs/common/resources/shell_ids.h"
#include "programs/common/wave_export.h"
#include "programs/ondrel/CMainFrame.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CTreeListView.h"

namespace {

constexpr int kReadForPlay = 3;
constexpr int kCodeMask = 0xFF;

// Only the player's sent messages (selection, title, boxes) are served while the interface
// waits for it.
const PlayerWaits kPlayerWaits{&WaitServingSentMessages, &WaitThreadServingSentMessages};

std::string NameOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos || separator == 0 ? path : path.substr(separator + 1);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder and the folders above it that are missing.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!IsFolder(part) && mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(part)))
      return false;
    if (slash == std::string::npos) return true;
  }
}

off_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

constexpr off_t kWaveHeaderBytes = 44;

}  // namespace

// ---- commands -----------------------------------------------------------------------------------
LRESULT COndrelApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    CCmdUI* ui = CommandStateQuery(wParam, lParam);
    switch (CommandId(wParam)) {
      case ID_WAVE_OUTPUT:
        if (ui)
          ui->SetCheck(WaveFileOutput ? 1 : 0);
        else
          OnWaveFileOutput();
        return 1;
      case ID_NEXT_PLAY:
        if (ui)
          ui->SetCheck(NextPlay ? 1 : 0);
        else
          NextPlay = !NextPlay;
        return 1;
      case ID_WAVE_DIRECTORY:
        if (!ui) OnWaveDirectory();
        return 1;
      default:
        break;
    }
  }
  return CShellApp::HandleMessage(message, wParam, lParam);
}

COndrelDoc* COndrelApp::PlayerDocument() const {
  if (m_playerDoc) return m_playerDoc;
  auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
  return frame ? dynamic_cast<COndrelDoc*>(frame->GetActiveDocument()) : nullptr;
}

CMainFrame* COndrelApp::MainFrame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

CTreeListView* COndrelApp::FileList() const {
  COndrelDoc* doc = PlayerDocument();
  return doc ? doc->m_pMidiList : nullptr;
}

void COndrelApp::LoadPlayerSettings() {
  std::string fallback = m_exeFolder + "/Wave";
  if (!m_exeFolder.empty() && access(m_exeFolder.c_str(), W_OK) != 0 && !m_iniPath.empty()) {
    const size_t slash = m_iniPath.rfind('/');
    fallback = (slash == std::string::npos ? std::string(".") : m_iniPath.substr(0, slash)) + "/Wave";
  }
  WaveDirectory = GetProfileString("Movement", "WaveDirectory", fallback.c_str());
  NextPlay = int(GetProfileInt("Movement", "NextPlay", 1));
}

void COndrelApp::SavePlayerSettings() {
  WriteProfileString("Movement", "WaveDirectory", WaveDirectory.c_str());
  WriteProfileInt("Movement", "NextPlay", NextPlay);
}

void COndrelApp::OnWaveFileOutput() {
  const bool ran = Playing();
  OnStop();
  WaveFileOutput = !WaveFileOutput;
  if (ran && PlayAuto) OnPlay();
}

void COndrelApp::OnWaveDirectory() {
  CDirectoryDialog dialog(WaveDirectory.c_str(), m_pMainWnd);
  if (dialog.DoModal() == IDOK && !dialog.GetPathName().empty()) WaveDirectory = dialog.GetPathName();
}

void COndrelApp::OnFileOpen() {
  if (COndrelDoc* doc = PlayerDocument()) doc->OnFileOpen();
}

// ---- transport ----------------------------------------------------------------------------------
void COndrelApp::PlayResumed(int position) {
  // Every song starts at the play range's start: a resume never goes back before it.
  m_resumePosition = position < Engine.StartSecond ? int(Engine.StartSecond) : position;
  m_resumeRequest = 1;
  OnPlay();
  m_resumeRequest = 0;
}

void COndrelApp::OnPlay() {
  if (m_selecting.load() || stopping_) return;
  ReapPlayer(&playerHandle_);
  if (Playing()) {
    if (PauseFlag) OnPause();
    return;
  }
  CTreeListView* list = FileList();
  if (!list) return;
  if (!list->HasFiles()) {
    const std::vector<std::string> files = MidiFilesOfCurrentFolder();
    for (size_t i = 0; i < files.size(); ++i) list->AddFile(files[i], false);
    // Playing starts at the first of them.
    if (HTREEITEM first = list->HasFiles()) list->GetTreeCtrl().SelectItem(first);
    list->UpdateFileCounter();
    if (!list->HasFiles()) return;
  }

  CMainFrame* frame = MainFrame();
  // A Stop still in progress has the button disabled.
  if (frame && !frame->m_wndToolBar.IsButtonEnabled(shell::ID_STOP)) return;
  if (frame) frame->StartPanelTimer();

  int savedRandom = 0, savedEngineRandom = 0, savedStartSecond = 0;
  if (m_resumeRequest) {
    savedRandom = Random;
    Random = 0;
    savedEngineRandom = Engine.Random;
    savedStartSecond = Engine.StartSecond;
    Engine.Random = 0;
    Engine.StartSecond = m_resumePosition;
  }
  StartPlayerThread(&COndrelApp::PlayerThreadProc, this, THREAD_PRIORITY_ABOVE_NORMAL);
  if (m_resumeRequest) {
    Engine.WaitPastStartPosition(savedEngineRandom, savedStartSecond);
    Random = savedRandom;
    m_resumeRequest = 0;
  }
  if (PauseFlag) {
    PauseFlag = 0;
    OnPause();
  }
}

void COndrelApp::OnPause() {
  if (!stopping_) ToggleEnginePause();
}

void COndrelApp::OnStop() {
  if (m_selecting.load()) return;
  ReapPlayer(&playerHandle_);
  // Only the walk this object started is stopped here; a preview or a render has its owner.
  if (!Playing() || stopping_ || !playerHandle_) return;
  stopping_ = true;
  CMainFrame* frame = MainFrame();
  if (frame) frame->m_wndToolBar.EnableButton(shell::ID_STOP, false);
  // The pause flag stays set, so the next Play starts paused.
  StopPlayer(&playerHandle_, PauseFlag, kPlayerWaits);
  // The Play button shows its own picture again at once.
  if (frame && EngineReady) frame->ShowPlayState(false);
  if (frame) frame->m_wndToolBar.EnableButton(shell::ID_STOP, true);
  m_resumePosition = Engine.PositionSeconds;
  stopping_ = false;
}

void COndrelApp::OnNext() {
  if (Playing()) {
    PostPlayCommand(CmdNext);
  } else if (CTreeListView* list = FileList()) {
    const std::string path = list->SelectNeighbour(false, Repeat != 0);
    if (!path.empty()) UpdateTitle(path);
  }
}

void COndrelApp::OnPrevious() {
  if (Playing()) {
    PostPlayCommand(CmdPrevious);
  } else if (CTreeListView* list = FileList()) {
    const std::string path = list->SelectNeighbour(true, Repeat != 0);
    if (!path.empty()) UpdateTitle(path);
  }
}

void COndrelApp::OnRewind() {
  if (Playing()) PostPlayCommand(CmdBack1s);
}

void COndrelApp::OnForward() {
  if (Playing()) PostPlayCommand(CmdForward1s);
}

void COndrelApp::UpdateTitle(const std::string& path) {
  std::string text = NameOf(path);
  text += Engine.StatusText;
  COndrelDoc* doc = PlayerDocument();
  if (!text.empty()) text += " - ";
  if (doc) text += doc->GetTitle();
  if (m_pMainWnd) m_pMainWnd->SetWindowText((text + " - " + std::string(kOndrelTitle)).c_str());
}

std::string COndrelApp::WaveOutputPath(const std::string& song) const {
  std::string name = NameOf(song);
  // "/" is this system's separator; a list's "\" was made one when it was read.
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(0, dot);
  std::string path = WaveDirectory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name + ".wav";
}

// ---- the player thread ------------------------------------------------------------------------
bool COndrelApp::StartPlayerThread(ThreadRoutine routine, void* argument, int priority) {
  // The player thread sends to the list and the title while the interface waits for it.
  SetSentMessagePump(&ServeSentMessages);
  COndrelDoc* doc = PlayerDocument();
  std::string title = doc ? doc->GetTitle() : std::string();
  static std::string suffix;
  suffix = " - " + title + " - " + kOndrelTitle;
  Engine.TitleSuffix = suffix.c_str();
  return StartPlayer(&playerHandle_, kPlayerWaits, routine, argument, priority);
}

uint32_t COndrelApp::PlayerThreadProc(void* argument) {
  auto* app = static_cast<COndrelApp*>(argument);
  SetFpuChopRounding();
  Engine.PlayerEvent->Set();
  Sleep(0);
  app->PlayListLoop();
  Engine.PlayerEvent->Set();
  Engine.PlayerThread = nullptr;
  return 0;
}

std::string COndrelApp::MoveSelection(int how) {
  CTreeListView* list = FileList();
  HWND hwnd = list ? list->GetSafeHwnd() : nullptr;
  if (!hwnd) return std::string();
  CTreeListView::SelectionMove move;
  move.wrap = Repeat != 0;
  m_selecting = 1;
  ::SendMessage(hwnd, CTreeListView::kMoveSelection, WPARAM(how), reinterpret_cast<LPARAM>(&move));
  m_selecting = 0;
  return move.path;
}

void COndrelApp::PlayListLoop() {
  std::string current = MoveSelection(CTreeListView::kCurrent);
  MoveSelection(CTreeListView::kInitShuffle);
  renderedNames_.clear();
  while ((Engine.Mailbox & kCodeMask) != CmdStop && !current.empty()) {
    if (Random) {
      current = MoveSelection(CTreeListView::kRandom);
      if (current.empty()) break;
    }
    const int r = WaveFileOutput ? RenderFile(current) : PlayFile(current);
    const bool goOn = r != ResultNotRead && r != ResultStop;
    if (!Random)
      current = MoveSelection(r == ResultPrevious ? CTreeListView::kPrevious : CTreeListView::kNext);
    if (!NextPlay || !goOn) break;
  }
  MoveSelection(CTreeListView::kFreeShuffle);
}

int COndrelApp::PlayFile(const std::string& path) {
  CPlayMode* mode = CurrentPlayMode;
  if (!mode || mode->Open(&Engine.Params) < 0) {
    Engine.ErrorBox("オーディオデバイスのオープンに失敗しました");
    CTreeListView::SelectionMove title;
    title.path = path;
    if (CTreeListView* list = FileList(); list && list->GetSafeHwnd())
      ::SendMessage(list->GetSafeHwnd(), CTreeListView::kMoveSelection, CTreeListView::kTitle,
                    reinterpret_cast<LPARAM>(&title));
    return ResultNotRead;
  }
  Engine.PlayList.Clear();
  int result = ResultNotRead;
  if (Engine.PlayList.Reset(1) && Engine.PlayList.list.SetAt(0, path.c_str()))
    result = Engine.PlayFile(path.c_str(), kReadForPlay);
  Engine.PlayList.Clear();
  mode->Close();
  return result;
}

int COndrelApp::RenderFile(const std::string& path) {
  const std::string target = WaveOutputPath(path);
  if (!MakeFolders(WaveDirectory)) {
    Engine.Message(2, "WAVE ﾌｧｲﾙ出力ﾌｫﾙﾀﾞ %s を作れません : %s", WaveDirectory.c_str(), std::strerror(errno));
    return ResultNotRead;
  }
  if (IsSameFile(target, path)) {
    Engine.Message(2, "%s は MIDI ﾌｧｲﾙ自身なので出力しません", target.c_str());
    return ResultNext;
  }
  // Another song of the same name would replace this walk's render of the first; the same
  // song again (Repeat, or a later round of Random) renders over its own file.
  if (const auto earlier = renderedNames_.find(target);
      earlier != renderedNames_.end() && earlier->second != path) {
    Engine.Message(2, "%s は %s と同じ WAVE ﾌｧｲﾙ %s になるので出力しません", path.c_str(),
                   earlier->second.c_str(), target.c_str());
    return ResultNext;
  }
  TemporaryWave temp(target);
  if (!temp.Made()) {
    Engine.Message(2, "%s ファイルオープンエラー : %d", target.c_str(), int(ErrorFromErrno(temp.Error())));
    return ResultNotRead;
  }
  CPlayMode* const savedMode = CurrentPlayMode;
  const char* const savedName = WaveMode.fileName;
  CurrentPlayMode = &WaveMode;
  WaveMode.fileName = temp.Path().c_str();
  SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
  const int result = PlayFile(path);
  SetCurrentThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
  CurrentPlayMode = savedMode;
  WaveMode.fileName = savedName;

  // Only a song rendered to its end, or to the end of a real range, replaces the file.
  const int end = Engine.EndSecond;
  const bool rangeEnded = result == ResultNext && end > 0 && Engine.StartSecond < end &&
                          uint64_t(Engine.SampleTime) > uint64_t(end) * uint32_t(Engine.Params.MixRate);
  const bool complete = (result == ResultSongEnded && (end == 0 || Engine.StartSecond < end)) || rangeEnded;
  if (complete && !WaveMode.WriteFailed() && FileSize(temp.Path()) > kWaveHeaderBytes) {
    if (temp.MoveTo(target))
      renderedNames_[target] = path;
    else
      Engine.Message(2, "%s ファイル書き込みエラー : %d", target.c_str(), int(ErrorFromErrno(errno)));
  }
  return result;
}
