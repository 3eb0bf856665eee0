// What the whole-song benchmarks share: the engine started as a program starts it, a
// discarding output mode that converts to 16-bit PCM and fingerprints it, CPU time and
// peak memory of the process, and running a piece of work in a child process of its own.
// One thread; the child's result comes back as text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/output/play_mode.h"

namespace bench {

// Converts to 16-bit PCM as the file modes do and drops it, so that the figures are the
// engine's and not the disk's. The PCM is fingerprinted, so that two builds can be shown
// to render the same bytes.
class DiscardMode : public CPlayMode {
 public:
  DiscardMode() : CPlayMode("discard", "discard") {}
  int Open(const PlayParams* params) override;
  void Close() override {}
  void Write(const int32_t* mix, int frames) override;

  uint64_t frames = 0;
  uint64_t fingerprint = 0x9E3779B97F4A7C15ull;
  int channels = 2;

 private:
  int16_t pcm_[8192];
};

double CpuSeconds();
double PeakResidentMb();
std::string ExecutableFolder();

// Starts the engine over a scratch ini file holding `keys` (the engine's keys, then the
// Movement section), with the default configuration from the program's folder, where the
// build places it. False when it did not start or the configuration has no default.
bool StartEngine(const std::string& ini, const char* keys);

// Runs body(fd) in a forked child and returns what it wrote to fd, or "fail".
std::string InChild(const std::function<void(int)>& body);

// Everything that can be read from the descriptor until its end, which it then closes.
std::string ReadToEnd(int fd);

// Writes the text to the descriptor; ends the child when that fails.
void Reply(int fd, const char* text);

}  // namespace bench
