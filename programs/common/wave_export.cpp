#include "programs/common/wave_export.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// ---- temporary file ---------------------------------------------------------------------------
TemporaryWave::TemporaryWave(const std::string& target) {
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

bool TemporaryWave::StillThere() const {
  struct stat now {};
  return !path_.empty() && stat(path_.c_str(), &now) == 0 && SameFile(now, made_);
}

bool TemporaryWave::MoveTo(const std::string& target) {
  if (!StillThere() || rename(path_.c_str(), target.c_str()) != 0) return false;
  path_.clear();
  return true;
}

void TemporaryWave::Remove() {
  if (StillThere()) unlink(path_.c_str());
  path_.clear();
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

void CDialogWaveProgress::OnCancel() { m_cancel = true; }

CProgressCtrl* CDialogWaveProgress::Progress() const {
  return static_cast<CProgressCtrl*>(GetDlgItem(IDC_PROGRESS));
}
