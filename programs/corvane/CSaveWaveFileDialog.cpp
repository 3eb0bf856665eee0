#include "programs/corvane/CSaveWaveFileDialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The temporary file of one export, beside the target so that the final rename stays in one
// file system. Removed only while it is still the file this export made.
class TemporaryWave {
 public:
  explicit TemporaryWave(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    path_ = folder + "/." + name + ".XXXXXX";
    // The finished file gets the permissions of the file it replaces, or those of a new file.
    const int fd = MakeTemporaryFile(path_, ReplacementMode(target));
    if (fd < 0) {
      error_ = errno;
      path_.clear();
      return;
    }
    if (fstat(fd, &made_) != 0) error_ = errno;
    close(fd);
  }
  ~TemporaryWave() { Remove(); }
  bool Made() const { return !path_.empty() && error_ == 0; }
  int Error() const { return error_; }
  const std::string& Path() const { return path_; }
  // Whether the file is still ours (the file mode removes it after a write error).
  bool StillThere() const {
    struct stat now {};
    return !path_.empty() && stat(path_.c_str(), &now) == 0 && SameFile(now, made_);
  }
  bool MoveTo(const std::string& target) {
    if (!StillThere() || rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }
  void Remove() {
    if (StillThere()) unlink(path_.c_str());
    path_.clear();
  }

 private:
  std::string path_;
  struct stat made_ {};
  int error_ = 0;
};

}  // namespace

// ---- progress window ------------------------------------------------------------------------
CDialogWaveProgress::CDialogWaveProgress() : CDialog(IDD_WAVE_PROGRESS) {}

void CDialogWaveProgress::OnCancel() { m_cancel = true; }

CProgressCtrl* CDialogWaveProgress::Progress() const {
  return static_cast<CProgressCtrl*>(GetDlgItem(IDC_WAVE_PROGRESS));
}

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
  struct stat existing {};
  if (stat(target.c_str(), &existing) != 0) return true;
  // The song itself, under any name that leads to it, would be lost as it is read.
  struct stat song {};
  if (stat(songPath_.c_str(), &song) == 0 && SameFile(existing, song)) {
    const std::string text = target + "\nは保存元の MIDI ﾌｧｲﾙです。別のﾌｧｲﾙ名を指定してください。";
    MessageBox(parent_ ? parent_->GetSafeHwnd() : nullptr, text.c_str(), "Corvane", MB_OK | MB_ICONWARNING);
    return false;
  }
  const std::string text = target + " は既に存在します。\n上書きしますか?";
  return MessageBox(parent_ ? parent_->GetSafeHwnd() : nullptr, text.c_str(), "Corvane",
                    MB_YESNO | MB_ICONWARNING) == IDYES;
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
    progress.Create(IDD_WAVE_PROGRESS, parent_);
    progress.SetDlgItemText(IDC_WAVE_FILE_NAME, target);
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
