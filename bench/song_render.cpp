/*
 * DiscardMode::Open sets the channel count by which Write turns frames into values, so it has to
 * run first. Write converts in blocks through one fixed buffer and folds each block into a running
 * hash. InChild passes work to a fork over a pipe: Reply writes the child's text, ReadToEnd
 * collects it in the parent.
 */
#include "bench/song_render.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>

#include "engine/core/synth_engine.h"
#include "engine/dsp/pcm_convert.h"

namespace bench {

int DiscardMode::Open(const PlayParams* params) {
  rate = params->PlayRate;
  channels = 1 << (params->Encoding & EncodingStereo);
  return 0;
}

void DiscardMode::Write(const int32_t* mix, int count) {
  int values = count * channels;
  // With two channels, 5000 frames are 10000 values, taken as blocks of 8192 and 1808.
  while (values > 0) {
    const int n = std::min(values, int(sizeof pcm_ / sizeof pcm_[0]));
    MixToPcm16(pcm_, mix, n);
    // Four values a step keep the fingerprint's cost far below the render's.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      uint64_t w;
      std::memcpy(&w, pcm_ + i, sizeof w);
      fingerprint = (fingerprint ^ w) * 0x100000001B3ull;
    }
    // The cast stops a negative sample from sign-extending over the upper bits. Grouping restarts
    // with each block, so equal fingerprints also need equal Write sizes.
    for (; i < n; ++i) fingerprint = (fingerprint ^ uint16_t(pcm_[i])) * 0x100000001B3ull;
    mix += n, values -= n;
  }
  frames += uint64_t(count);
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double PeakResidentMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string s(path, size_t(n));
  return s.substr(0, s.rfind('/'));
}

bool StartEngine(const std::string& ini, const char* keys) {
  // The temporary stream closes at the end of this statement, so the keys are on file before Init
  // gets the path.
  std::ofstream(ini, std::ios::trunc) << keys;
  Engine.MessageLevel = 1;  // errors only
  if (!Engine.Init(nullptr, ExecutableFolder().c_str(), ini.c_str())) return false;
  Engine.LoadMovementSettings();
  return Engine.State.DefaultName != nullptr;
}

std::string InChild(const std::function<void(int)>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "fail";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(0);
  }
  // While the parent held this end open, ReadToEnd would never see the end of the pipe.
  close(fds[1]);
  // Reading comes before waitpid because a child blocked on a full pipe could not exit.
  const std::string text = ReadToEnd(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text.empty() ? "fail" : text;
}

std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

void Reply(int fd, const char* text) {
  if (write(fd, text, std::strlen(text)) < 0) _exit(1);
}

}  // namespace bench
