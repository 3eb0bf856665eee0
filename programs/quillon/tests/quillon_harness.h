// Runs Quillon in a test: a scratch program folder with its configuration and ini file,
// songs written for the test, the framework's hooks answering boxes, file dialogs and the
// shell, and the program's start and end.
#pragma once
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "programs/quillon/quillon.h"
#include "programs/quillon/resources/quillon_ids.h"
#include "programs/common/tests/helpers/ui_hooks.h"

// A song of the given length: a chord on channel 1 and a drum hit on channel 10 every beat.
std::string WriteSong(const ScratchFolder& folder, const std::string& name, int seconds);

class QuillonHarness : public UiHookAnswers {
 public:
  QuillonHarness();
  ~QuillonHarness();
  const ScratchFolder& folder() const { return folder_; }
  void SetIni(const char* section, const char* key, const char* value) const;
  std::string Ini(const char* section, const char* key) const;
  bool Start(const std::vector<std::string>& files = {});
  void Finish();
  void Command(UINT id) const;
  static bool PumpUntil(const std::function<bool()>& condition, int milliseconds = 8000);
  static void PumpFor(int milliseconds);

 private:
  ScratchFolder folder_;
  bool running_ = false;
};

// A picture compared whole with a reference file: each colour channel of every pixel within
// the tolerance. VELMO_UPDATE_REFERENCE=1 writes the reference instead.
void ExpectMatchesReference(const QImage& picture, const std::string& name, int tolerance = 24);
