/*
 * Shows the save dialog for a WAVE export and, when the chosen target may be written, has
 * RunWaveExport render the song into it. DoModal is the entry: it clears the last results, runs
 * the dialog, asks MayWrite and calls Export, which holds WaveExportRunning true around the render
 * and copies the report into the members that the accessors read.
 */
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


// ---- export -----------------------------------------------------------------------------------
CSaveWaveFileDialog::CSaveWaveFileDialog(const char* defaultExtension, const char* fileName, DWORD flags,
                                         const char* filter, CWnd* parent, std::string songPath)
    : CExFileDialog(false, defaultExtension, fileName, flags, filter, parent),
      songPath_(std::move(songPath)) {}

// The folder is cut off before the dot is sought, so a dot in a folder name does no harm:
// "/my.songs/tune" gives "tune.wav" and "a.b.mid" gives "a.b.wav".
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
  // A refused target still returns IDOK, as a failed or cancelled export does, so callers must
  // read LastOutcome to learn whether a file was written.
  if (!MayWrite(target)) {
    outcome_ = Outcome::Refused;
    return result;
  }
  Export(target);
  return result;
}

void CSaveWaveFileDialog::Export(const std::string& target) {
  WaveExportRunning = true;
  const WaveExportReport report = RunWaveExport(parent_, songPath_, target, [](int result) {
    return result != ResultNotRead && result != ResultStop;
  });
  WaveExportRunning = false;
  lastProgress_ = report.lastProgress;
  lastProgressEnd_ = report.lastProgressEnd;
  switch (report.outcome) {
    case WaveExportOutcome::Written:
      outcome_ = Outcome::Written;
      break;
    case WaveExportOutcome::Cancelled:
      outcome_ = Outcome::Cancelled;
      break;
    default:
      outcome_ = Outcome::Failed;
      break;
  }
}
