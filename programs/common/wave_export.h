// What a WAVE export of any program needs around its render: the temporary file the render
// writes, renamed into place only when the song was rendered whole; the check before a file
// is overwritten; and the progress window whose cancel button stops the render.
// User-interface thread.
#pragma once
#include <sys/stat.h>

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

// Whether the export may write target: yes when there is no such file; no, with a warning,
// when it is the song itself under any name (it would be lost as it is read); else the
// user's answer to the overwrite question. Boxes are owned by parent and carry caption.
bool MayWrite(CWnd* parent, const std::string& target, const std::string& songPath, const char* caption);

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
