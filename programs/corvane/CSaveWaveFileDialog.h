// WAVE export: the save dialog that, once a file is chosen, renders the current play-list
// entry into it through the engine's RIFF WAVE mode on a render thread of its own, with a
// progress window whose cancel button stops it. The user-interface thread owns the render
// thread: it starts it, keeps the window responsive while it runs and joins it. The file is
// written under a temporary name in the same folder and renamed into place only when the
// song was rendered whole, so a cancelled or failed export leaves whatever was there.
#pragma once
#include <atomic>
#include <string>

#include "platform/ui/ui.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/wave_export.h"

class CSaveWaveFileDialog : public CExFileDialog {
 public:
  CSaveWaveFileDialog(const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
                      CWnd* parent, std::string songPath);
  // The file dialog, then the export into the chosen file. Returns the file dialog's result.
  INT_PTR DoModal() override;

  // The initial file name for a song: its name with ".wav" in place of its extension.
  static std::string WaveNameFor(const std::string& songPath);
  // How the last export ended (tests and the report to the user).
  enum class Outcome { None, Written, Refused, Cancelled, Failed };
  Outcome LastOutcome() const { return outcome_; }
  // Where the progress bar stood, and its end, when the window closed.
  int LastProgress() const { return lastProgress_; }
  int LastProgressEnd() const { return lastProgressEnd_; }

 private:
  bool MayWrite(const std::string& target);
  void Export(const std::string& target);

  std::string songPath_;
  Outcome outcome_ = Outcome::None;
  int lastProgress_ = -1, lastProgressEnd_ = -1;
};

// True from the start of an export until its render thread was joined; the window and the
// automation leave the engine alone meanwhile.
extern std::atomic<bool> WaveExportRunning;
