/*
 * Renders one song to a WAVE file on a second thread while the calling thread shows progress and
 * pumps messages. RunWaveExport aims the process-wide output mode at a TemporaryWave, starts
 * RenderWaveThread with a RenderJob on its own stack, and polls the job's done flag. Once the
 * thread is joined, it judges the result and either renames the temporary file onto the target or
 * removes it. The output mode and file name it found are put back last.
 */
#include "programs/common/wave_export.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "engine/core/synth_engine.h"
#include "engine/output/file_modes.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "engine/runtime/runtime.h"
#include "platform/kernel/threads.h"

namespace {

// Device and inode together identify a file, so two spellings of a path, or two hard links,
// compare equal.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr int kReadForPlay = 3;
constexpr off_t kWaveHeaderBytes = 44;

// What the render thread was given and what it found; the user-interface thread reads the
// result only after it saw `done`.
struct RenderJob {
  std::string songPath;
  std::atomic<bool> done{false};
  bool opened = false;
  // Keeps this value when the output mode cannot be opened, since PlayFile is then not called.
  int result = ResultNotRead;
};

uint32_t RenderWaveThread(void* argument) {
  auto* job = static_cast<RenderJob*>(argument);
  SetFpuChopRounding();
  // Releases RunWaveExport, which waits without limit for this event; it comes before the mode is
  // opened, so a failed open cannot hold the caller up.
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
  // Must stay the last access to the job: the release store publishes opened and result to the
  // acquire load in the polling loop.
  job->done.store(true, std::memory_order_release);
  return 0;
}

off_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

// ---- temporary file ---------------------------------------------------------------------------
TemporaryWave::TemporaryWave(const std::string& target) {
  // For "/a/b.wav" the pattern becomes "/a/.b.wav.XXXXXX"; for a bare "b.wav" it is
  // "./.b.wav.XXXXXX".
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  path_ = folder + "/." + name + ".XXXXXX";
  // The finished file gets the permissions of the file it replaces, or those of a new file.
  const int fd = MakeTemporaryFile(path_, ReplacementMode(target));
  if (fd < 0) {
    // errno is kept before another call can change it; the emptied path makes StillThere false, so
    // Remove unlinks nothing.
    error_ = errno;
    path_.clear();
    return;
  }
  // The identity comes from the open descriptor, so it belongs to the file just made, whatever
  // happens to the name.
  if (fstat(fd, &made_) != 0) error_ = errno;
  close(fd);
}

bool TemporaryWave::StillThere() const {
  struct stat now {};
  return !path_.empty() && stat(path_.c_str(), &now) == 0 && SameFile(now, made_);
}

bool TemporaryWave::MoveTo(const std::string& target) {
  if (!StillThere() || rename(path_.c_str(), target.c_str()) != 0) return false;
  // With the path forgotten, the destructor's Remove leaves the moved file alone; after a failed
  // rename the path stays, so Remove can still find the file.
  path_.clear();
  return true;
}

void TemporaryWave::Remove() {
  if (StillThere()) unlink(path_.c_str());
  path_.clear();
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && SameFile(first, second);
}

// ---- overwrite check ----------------------------------------------------------------------------
bool MayWrite(CWnd* parent, const std::string& target, const std::string& songPath, const char* caption) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) != 0) return true;
  HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
  struct stat song {};
  if (stat(songPath.c_str(), &song) == 0 && SameFile(existing, song)) {
    const std::string text = target + "\nは保存元の MIDI ﾌｧｲﾙです。別のﾌｧｲﾙ名を指定してください。";
    MessageBox(owner, text.c_str(), caption, MB_OK | MB_ICONWARNING);
    return false;
  }
  const std::string text = target + " は既に存在します。\n上書きしますか?";
  return MessageBox(owner, text.c_str(), caption, MB_YESNO | MB_ICONWARNING) == IDYES;
}

// ---- progress window ------------------------------------------------------------------------
CDialogWaveProgress::CDialogWaveProgress() : CDialog(IDD) {}

// Does not call the base class, so the window stays up until the polling loop in RunWaveExport has
// turned the flag into a stop command and the thread has ended.
void CDialogWaveProgress::OnCancel() { m_cancel = true; }

CProgressCtrl* CDialogWaveProgress::Progress() const {
  return static_cast<CProgressCtrl*>(GetDlgItem(IDC_PROGRESS));
}

DialogTemplate WaveProgressTemplate() {
  return {"WAVE ﾌｧｲﾙ出力中",
          0,
          0,
          220,
          62,
          WS_POPUP | WS_CAPTION,
          {{CDialogWaveProgress::IDC_FILE_NAME, "STATIC", "ファイル名", 8, 8, 204, 8, SS_LEFT | WS_VISIBLE},
           {CDialogWaveProgress::IDC_PROGRESS, "msctls_progress32", "", 8, 22, 204, 12, WS_VISIBLE},
           {IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 85, 42, 50, 14, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP}}};
}

// ---- the export ---------------------------------------------------------------------------------
bool RenderReachedEnd(int result) {
  const int end = Engine.EndSecond;
  // An end at or before the start is an empty range: start 30 and end 30 give false even for a
  // song that ended.
  if (end != 0 && Engine.StartSecond >= end) return false;
  if (result == ResultSongEnded) return true;
  // With an end of 10 seconds at 44100 Hz the sample time must exceed 441000; the 64-bit product
  // keeps long ranges from wrapping.
  return result == ResultNext && end > 0 &&
         uint64_t(Engine.SampleTime) > uint64_t(end) * uint32_t(Engine.Params.MixRate);
}

WaveExportReport RunWaveExport(CWnd* parent, const std::string& songPath, const std::string& target,
                               const std::function<bool(int result)>& complete) {
  WaveExportReport report;
  // Holds for each path that sets no other outcome: no temporary file, no thread, a rejected
  // result or a failed rename.
  report.outcome = WaveExportOutcome::Failed;
  TemporaryWave temp(target);
  if (!temp.Made()) {
    // As the file mode reports a file it cannot create.
    Engine.Message(2, "%s ファイルオープンエラー : %d", target.c_str(), int(ErrorFromErrno(temp.Error())));
    return report;
  }

  CPlayMode* const savedMode = CurrentPlayMode;
  const char* const savedName = WaveMode.fileName;
  CurrentPlayMode = &WaveMode;
  // Borrows the string inside temp, so the path must not change while the render thread runs.
  WaveMode.fileName = temp.Path().c_str();

  RenderJob job;
  job.songPath = songPath;
  ThreadHandle thread = nullptr;
  if (Engine.PrepareToPlay()) {
    // Reset before the thread starts, so that the wait below ends on that thread's signal and not
    // on an earlier one.
    Engine.PlayerEvent->Reset();
    thread = StartThread(&RenderWaveThread, &job, THREAD_PRIORITY_NORMAL);
  }
  if (thread) {
    // The rest of the interface treats the export as playing.
    Engine.PlayerThread = thread;
    WaitServingSentMessages(Engine.PlayerEvent, INFINITE);

    CWnd* owner = parent ? parent->GetTopLevelParent() : nullptr;
    if (owner) owner->EnableWindow(false);
    CDialogWaveProgress progress;
    progress.Create(CDialogWaveProgress::IDD, parent);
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
      // The stop is a request, posted once; the loop goes on until the thread itself reports that
      // it is done.
      if (progress.m_cancel && !stopPosted) {
        PostPlayCommand(CmdStop);
        stopPosted = true;
      }
      // A quit only gets noted here, because the thread still uses the job on this stack.
      if (!PumpMessage()) quit = true;
      Sleep(10);
    }
    // The done flag is raised shortly before the thread returns, so it is joined before its handle
    // is closed.
    WaitForThread(thread, INFINITE);
    CloseThreadHandle(thread);
    Engine.PlayerThread = nullptr;

    // A render that wrote no frame (or failed to write one) never replaces a file.
    const bool rendered = !progress.m_cancel && job.opened && complete(job.result) && !WaveMode.WriteFailed() &&
                          FileSize(temp.Path()) > kWaveHeaderBytes;
    // The last poll may have left the bar short of its end; a whole render is reported with
    // position and end equal.
    if (rendered && bar) {
      int lower = 0, upper = 0;
      bar->GetRange(lower, upper);
      bar->SetPos(upper);
    }
    // A cancel wins even when the render finished in the meantime, and the temporary file is then
    // removed below.
    if (progress.m_cancel) {
      report.outcome = WaveExportOutcome::Cancelled;
    } else if (rendered) {
      if (temp.MoveTo(target)) {
        report.outcome = WaveExportOutcome::Written;
      } else if (temp.StillThere()) {
        Engine.Message(2, "%s ファイル書き込みエラー : %d", target.c_str(), int(ErrorFromErrno(errno)));
      }
    }
    if (bar) {
      int lower = 0;
      bar->GetRange(lower, report.lastProgressEnd);
      report.lastProgress = bar->GetPos();
    }
    progress.ShowWindow(SW_HIDE);
    progress.DestroyWindow();
    if (owner) {
      owner->EnableWindow(true);
      owner->SetForegroundWindow();
    }
    // The loop above consumed the quit message, so it is posted again for the outer message loop.
    if (quit) PostQuitMessage(0);
  }
  // Whatever did not become the target goes: a cancelled, unread or failed song.
  temp.Remove();
  WaveMode.fileName = savedName;
  CurrentPlayMode = savedMode;
  return report;
}
