// What a WAVE export of any program needs around its render: the temporary file the render
// writes, renamed into place only when the song was rendered whole; the check before a file
// is overwritten; and the progress window whose cancel button stops the render.
// User-interface thread.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/ui/ui.h"

// The temporary file of one export, beside the target so that the final rename stays in one
// file system. Removed only while it is still the file this export made.
class TemporaryWave {
 public:
  explicit TemporaryWave(const std::string& target);
  ~TemporaryWave() { Remove(); }
  TemporaryWave(const TemporaryWave&) = delete;
  TemporaryWave& operator=(const TemporaryWave&) = delete;
  bool Made() const { return !path_.empty() && error_ == 0; }
  int Error() const { return error_; }
  const std::string& Path() const { return path_; }
  // Whether the file is still ours (the file mode removes it after a write error).
  bool StillThere() const;
  bool MoveTo(const std::string& target);
  void Remove();

 private:
  std::string path_;
  struct stat made_ {};
  int error_ = 0;
};

// Whether the two paths name one existing file.
bool IsSameFile(const std::string& a, const std::string& b);

// Whether the export may write target: yes when there is no such file; no, with a warning,
// when it is the song itself under any name (it would be lost as it is read); else the
// user's answer to the overwrite question. Boxes are owned by parent and carry caption.
bool MayWrite(CWnd* parent, const std::string& target, const std::string& songPath, const char* caption);

// One song rendered into target through the engine's RIFF WAVE mode on a render thread, with
// the progress window: the render goes into a TemporaryWave beside target, which replaces
// target only when `complete` says the song's result means it was rendered to its end and a
// frame was written. The interface treats the render as playing (PlayerThread is the render
// thread) and its owner window is disabled meanwhile. The output mode is put back after.
enum class WaveExportOutcome { None, Written, Refused, Cancelled, Failed };
struct WaveExportReport {
  WaveExportOutcome outcome = WaveExportOutcome::None;
  int lastProgress = -1, lastProgressEnd = -1;  // the bar's position and end when it closed
};
WaveExportReport RunWaveExport(CWnd* parent, const std::string& songPath, const std::string& target,
                               const std::function<bool(int result)>& complete);
// Whether a result of SynthEngine::PlayFile means the whole song, or the whole play range,
// was rendered: its end was reached, or the range's end (a Next at a time past EndSecond,
// which only the end check gives) when the range is not empty.
bool RenderReachedEnd(int result);

// The template of the progress window.
DialogTemplate WaveProgressTemplate();

// The progress window (template 137 of the program's resources): the file name, a bar from
// 0 to the song's length in seconds and a cancel button, which only raises the flag; the
// export ends the window.
class CDialogWaveProgress : public CDialog {
 public:
  static constexpr UINT IDD = 137, IDC_FILE_NAME = 1013, IDC_PROGRESS = 1029;
  CDialogWaveProgress();
  void OnCancel() override;
  CProgressCtrl* Progress() const;
  bool m_cancel = false;
};
