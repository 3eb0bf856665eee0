#include "programs/corvane/CSaveWaveFileDialog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "engine/output/file_modes.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "engine/runtime/runtime.h"
#include "platform/kernel/threads.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

std::atomic<bool> WaveExportRunning{false};

namespace {

constexpr int kReadForPlay = 3;

// What the render thread was given and what it found; the user-interface thread reads the
// result only after it saw `done`.
struct RenderJob {
  std::string songPath;
  std::atomic<bool> done{false};
  bool opened = false;
  int result = ResultNotRead;
};

uint32_t RenderWaveThread(void* argument) {
  auto* job = static_cast<RenderJob*>(argument);
  SetFpuChopRounding();
  Engine.PlayerEvent->Set();
  CPlayMode* mode = CurrentPlayMode;
  if (!mode || mode->Open(&Engine.Params) < 0) {
    Engine.ErrorBox("オーディオデバイスのオープンに失敗しました");
    Engine.UpdateTitle();
  } else {
    job->opened = true;
    job->result = Engine.PlayFile(job->songPath.c_str(), kReadForPlay);
    mode->Close();
  }
  Engine.PlayerEvent->Set();
  job->done.store(true, std::memory_order_release);
  return 0;
}

}  // namespace

// ---- export -----------------------------------------------------------------------------------
CSaveWaveFileDialog::CSaveWaveFileDialog(const char* defaultExtension, const char* fileName, DWORD flags,
                                         const char* filter, CWnd* parent, std::string songPath)
    : CExFileDialog(false, defaultExtension, fileName, flags, filter, parent),
      songPath_(std::move(songPath)) {}

std::string CSaveWaveFileDialog::WaveNameFor(const std::string& songPath) {
  const size_t separator = songPath.find_last_of("/\\");
  const std::string name = separator == std::string::npos ? songPath : songPath.substr(separator + 1);
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".wav";
}

bool CSaveWaveFileDialog::MayWrite(const std::string& target) {
  return ::MayWrite(parent_, target, songPath_, "Corvane");
}

INT_PTR CSaveWaveFileDialog::DoModal() {
  outcome_ = Outcome::None;
  lastProgress_ = lastProgressEnd_ = -1;
  const INT_PTR result = CExFileDialog::DoModal();
  if (result != IDOK) return result;
  const std::string target = GetPathName();
  if (!MayWrite(target)) {
    outcome_ = Outcome::Refused;
    return result;
  }
  Export(target);
  return result;
}

void CSaveWaveFileDialog::Export(const std::string& target) {
  outcome_ = Outcome::Failed;
  TemporaryWave temp(target);
  if (!temp.Made()) {
    // As the file mode reports a file it cannot create.
    Engine.Message(2, "%s ファイルオープンエラー : %d", target.c_str(), int(ErrorFromErrno(temp.Error())));
    return;
  }

  CPlayMode* const savedMode = CurrentPlayMode;
  const char* const savedName = WaveMode.fileName;
  CurrentPlayMode = &WaveMode;
  WaveMode.fileName = temp.Path().c_str();
  WaveExportRunning = true;

  RenderJob job;
  job.songPath = songPath_;
  ThreadHandle thread = nullptr;
  if (Engine.PrepareToPlay()) {
    Engine.PlayerEvent->Reset();
    thread = StartThread(&RenderWaveThread, &job, THREAD_PRIORITY_NORMAL);
  }
  if (thread) {
    // The rest of the interface treats the export as playing.
    Engine.PlayerThread = thread;
    WaitServingSentMessages(Engine.PlayerEvent, INFINITE);

    CWnd* owner = parent_ ? parent_->GetTopLevelParent() : nullptr;
    if (owner) owner->EnableWindow(false);
    CDialogWaveProgress progress;
    progress.Create(CDialogWaveProgress::IDD, parent_);
    progress.SetDlgItemText(CDialogWaveProgress::IDC_FILE_NAME, target);
    CProgressCtrl* bar = progress.Progress();
    // The length is known once the render thread has read the song.
    int length = -1;
    bool stopPosted = false, quit = false;
    progress.ShowWindow(SW_SHOW);
    while (!job.done.load(std::memory_order_acquire)) {
      if (bar && Engine.SongSeconds != length) {
        length = Engine.SongSeconds;
        bar->SetRange32(0, length);
      }
      if (bar) bar->SetPos(Engine.PositionSeconds);
      if (progress.m_cancel && !stopPosted) {
        PostPlayCommand(CmdStop);
        stopPosted = true;
      }
      if (!PumpMessage()) quit = true;
      Sleep(10);
    }
    WaitForThread(thread, INFINITE);
    CloseThreadHandle(thread);
    Engine.PlayerThread = nullptr;

    const bool rendered =
        !progress.m_cancel && job.opened && job.result != ResultNotRead && job.result != ResultStop;
    if (rendered && bar) {
      int lower = 0, upper = 0;
      bar->GetRange(lower, upper);
      bar->SetPos(upper);
    }
    if (progress.m_cancel) {
      outcome_ = Outcome::Cancelled;
    } else if (rendered) {
      if (temp.MoveTo(target)) {
        outcome_ = Outcome::Written;
      } else if (temp.StillThere()) {
        Engine.Message(2, "%s ファイル書き込みエラー : %d", target.c_str(), int(ErrorFromErrno(errno)));
      }
    }
    if (bar) {
      int lower = 0;
      bar->GetRange(lower, lastProgressEnd_);
      lastProgress_ = bar->GetPos();
    }
    progress.ShowWindow(SW_HIDE);
    progress.DestroyWindow();
    if (owner) {
      owner->EnableWindow(true);
      owner->SetForegroundWindow();
    }
    if (quit) PostQuitMessage(0);
  }
  // Whatever did not become the target goes: a cancelled, unread or failed song.
  temp.Remove();
  WaveExportRunning = false;
  WaveMode.fileName = savedName;
  CurrentPlayMode = savedMode;
}
