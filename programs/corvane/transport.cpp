// The transport of CCorvaneApp: Play, Pause, Stop, previous and next, rewind and forward,
// and filling the play list from the open dialog. While no player thread exists the
// engine's fields are written directly; while one runs, only commands are posted into its
// mailbox and its player event is set or reset.
#include <string>

#include "engine/core/synth_engine.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "programs/common/CSelectFileDialog.h"
#include "programs/common/folder_songs.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/CMainFrame.h"
#include "programs/corvane/CSaveWaveFileDialog.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

namespace {

bool Playing() { return Engine.PlayerThread.load() != nullptr; }

}  // namespace

LRESULT CCorvaneApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && CommandId(wParam) == ID_SAVE_AS_WAVE) {
    if (CCmdUI* ui = CommandStateQuery(wParam, lParam))
      ui->Enable(Engine.PlayList.list.count > 0);
    else
      OnSaveAsWave();
    return 1;
  }
  return CShellApp::HandleMessage(message, wParam, lParam);
}

namespace {
// Only the player's sent messages (title, boxes) are served while the interface waits: no
// input, no timer, no second Stop or close can run under these waits.
const PlayerWaits kPlayerWaits{&WaitServingSentMessages, &WaitThreadServingSentMessages};
}  // namespace

void CCorvaneApp::OnSaveAsWave() {
  if (!Engine.IsCurrentIndexValid()) return;
  const std::string song = Engine.PlayList.list.items[Engine.PlayList.current];
  const std::string name = CSaveWaveFileDialog::WaveNameFor(song);
  CSaveWaveFileDialog dialog("*.wav", name.c_str(),
                             OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
                             "WAVE ﾌｧｲﾙ (*.wav)|*.wav|すべてのﾌｧｲﾙ (*.*)|*.*||", m_pMainWnd, song);
  const bool wasPlaying = Playing();
  OnStop();
  dialog.DoModal();
  m_lastWaveExport = int(dialog.LastOutcome());
  m_lastWaveProgress = {dialog.LastProgress(), dialog.LastProgressEnd()};
  if (wasPlaying && PlayAuto) {
    // The interrupted song goes on where it stopped.
    m_resumeRequest = 1;
    OnPlay();
    m_resumeRequest = 0;
  }
}

void CCorvaneApp::ReplacePlayList(const char* path) {
  ::PlayList& list = Engine.PlayList;
  list.Clear();
  if (list.Reset(1)) SetPlayListEntry(0, path);
  // The bar's rows point into the list that is gone.
  if (CMainFrame* frame = MainFrame()) frame->m_wndPlayListBar.SetItemCount(list.list.count);
}

bool CCorvaneApp::StartPlayerThread() { return StartPlayer(&playerHandle_, kPlayerWaits); }

bool CCorvaneApp::SetPlayListEntry(int index, const char* path) {
  const int count = Engine.PlayList.list.count;
  if (!Engine.PlayList.list.SetAt(index, path)) return false;
  if (index >= count - 9) AddToRecentFileList(path);
  return true;
}

void CCorvaneApp::ReapEndedPlayer() { ReapPlayer(&playerHandle_); }

void CCorvaneApp::FillPlayListFromCurrentDirectory() {
  const std::vector<std::string> files = MidiFilesOfCurrentFolder();
  const int n = int(files.size());
  if (n > 0 && Engine.PlayList.Reset(n)) {
    for (int i = 0; i < n; ++i) SetPlayListEntry(i, files[size_t(i)].c_str());
    if (CMainFrame* frame = MainFrame()) frame->m_wndPlayListBar.SetItemCount(n);
  }
}

void CCorvaneApp::OnPlay() {
  // A Play while Stop waits for the player is ignored, as Stop disables its button.
  if (stopping_) return;
  ReapEndedPlayer();
  if (Playing()) {
    if (PauseFlag) OnPause();
    return;
  }
  CMainFrame* frame = MainFrame();
  if (frame && !frame->m_wndToolBar.IsButtonEnabled(ID_STOP)) return;
  if (Engine.PlayList.list.count == 0) {
    FillPlayListFromCurrentDirectory();
    if (Engine.PlayList.list.count == 0) return;
  }
  if (frame) frame->StartPanelTimer();

  int savedRandom = 0, savedStartSecond = 0;
  if (m_resumeRequest) {
    savedRandom = Engine.Random;
    savedStartSecond = Engine.StartSecond;
    Engine.Random = 0;
    Engine.StartSecond = m_resumePosition;
  }
  if (!Playing()) StartPlayerThread();
  if (m_resumeRequest) {
    Engine.WaitPastStartPosition(savedRandom, savedStartSecond);
    m_resumeRequest = 0;
  }
  if (PauseFlag) {
    PauseFlag = 0;
    OnPause();
  }
}

void CCorvaneApp::OnPause() {
  if (!stopping_) ToggleEnginePause();
}

void CCorvaneApp::OnStop() {
  ReapEndedPlayer();
  if (!Playing() || stopping_) return;
  stopping_ = true;
  if (CMainFrame* frame = MainFrame()) frame->m_wndToolBar.EnableButton(ID_STOP, false);
  // The pause flag stays set, so the next Play starts paused.
  StopPlayer(&playerHandle_, PauseFlag, kPlayerWaits);
  // The Play button shows its own picture again at once. Waiting here for the frame's next
  // tick would pump every queued message (a close, a posted Pause) inside the Stop command.
  if (CMainFrame* frame = MainFrame(); m_engineReady && frame) frame->ShowPlayState(false);
  if (CMainFrame* frame = MainFrame()) frame->m_wndToolBar.EnableButton(ID_STOP, true);
  m_resumePosition = Engine.PositionSeconds;
  stopping_ = false;
}

void CCorvaneApp::OnNext() {
  if (Playing()) {
    PostPlayCommand(CmdNext);
  } else {
    ::PlayList& list = Engine.PlayList;
    if (list.current < list.list.count - 1) list.current = list.current + 1;
    RefreshTitle();
  }
  if (CMainFrame* frame = MainFrame()) frame->m_wndPanelBar.RedrawAll();
}

void CCorvaneApp::OnPrevious() {
  if (Playing()) {
    PostPlayCommand(CmdPrevious);
  } else {
    ::PlayList& list = Engine.PlayList;
    if (list.current > 0) list.current = list.current - 1;
    RefreshTitle();
  }
  if (CMainFrame* frame = MainFrame()) frame->m_wndPanelBar.RedrawAll();
}

void CCorvaneApp::OnRewind() {
  if (Playing()) PostPlayCommand(CmdBack1s);
}

void CCorvaneApp::OnForward() {
  if (Playing()) PostPlayCommand(CmdForward1s);
}

void CCorvaneApp::OnFileOpen() {
  CSelectFileDialog dialog("MIDI ファイル (*.mid)|*.mid|すべてのファイル (*.*)|*.*||", m_pMainWnd);
  dialog.m_maxFileBytes = 65000;
  dialog.m_paneList.Assign(Engine.PlayList.list);
  if (dialog.DoModal() != IDOK) return;

  if (Playing()) OnStop();
  ::PlayList& list = Engine.PlayList;
  list.Clear();
  const int row = dialog.m_playRow;
  if (dialog.m_closedByPlay && dialog.m_paneList.count > 0) {
    list.Reset(dialog.m_paneList.count);
    for (int i = 0; i < dialog.m_paneList.count; ++i)
      if (dialog.m_paneList.items[i]) SetPlayListEntry(i, dialog.m_paneList.items[i]);
    if (row >= 0 && row < list.list.count) list.current = row;
  } else if (!dialog.GetFileTitle().empty()) {
    list.Reset(1);
    SetPlayListEntry(0, dialog.GetPathName().c_str());
  } else {
    const std::vector<std::string>& files = dialog.GetPathNames();
    list.Reset(int(files.size()));
    for (size_t i = 0; i < files.size(); ++i) SetPlayListEntry(int(i), files[i].c_str());
  }
  RefreshTitle();
  if (CMainFrame* frame = MainFrame()) {
    frame->m_wndPanelBar.RedrawAll();
    frame->m_wndPlayListBar.SetItemCount(list.list.count);
  }
  if (PlayAuto) {
    if (row < 0) {
      OnPlay();
    } else {
      m_resumeRequest = 1;
      m_resumePosition = 0;
      OnPlay();
      m_resumeRequest = 0;
    }
  }
}
