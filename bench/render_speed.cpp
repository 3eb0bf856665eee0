// Whole-program render timing: the openmsx songs rendered with the freepats patch set
// through the default configuration, one setting per child process so that each peak
// resident size is its own. Prints, per setting, seconds of audio per second of CPU
// time and the peak resident memory; then the peak of a process that loads the whole
// patch set and plays one song.
//   bench_render_speed [song.mid ...]   (default: every song of the openmsx package)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/dsp/pcm_convert.h"
#include "engine/midi/midi_file_info.h"
#include "engine/output/play_mode.h"

namespace {

namespace fs = std::filesystem;

// Converts to 16-bit PCM as the file modes do and drops it, so that the figures are the
// engine's and not the disk's.
class DiscardMode : public CPlayMode {
 public:
  DiscardMode() : CPlayMode("discard", "discard") {}
  int Open(const PlayParams* params) override {
    rate = params->PlayRate;
    channels = 1 << (params->Encoding & EncodingStereo);
    return 0;
  }
  void Close() override {}
  void Write(const int32_t* mix, int frames) override {
    int values = frames * channels;
    while (values > 0) {
      const int n = std::min(values, int(sizeof pcm / sizeof pcm[0]));
      MixToPcm16(pcm, mix, n);
      mix += n, values -= n;
    }
    frames_ += uint64_t(frames);
  }
  uint64_t frames_ = 0;
  int channels = 2;

 private:
  int16_t pcm[8192];
};

struct Setting {
  const char* name;
  const char* ini;  // the engine's keys, then the Movement section
};
const Setting kSettings[] = {
    {"44.1 kHz, linear, no oversampling, no reverb or chorus",
     "[Sonvel]\nPlayRate=44100\nOverSample=0\nQualitySample=0\n[Movement]\nReverb=0\nChorus=0\n"},
    {"ini defaults (48 kHz oversampled to 192 kHz, 31-tap table, reverb and chorus)", "[Sonvel]\n"},
};

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string s(path, size_t(n));
  return s.substr(0, s.rfind('/'));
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

// Starts the engine as a program does: its ini file (a scratch one here), the default
// configuration "Sonvel.cfg" from the program's folder, where the build places it, and
// the settings.
bool StartEngine(const std::string& ini, const char* keys) {
  std::ofstream(ini, std::ios::trunc) << keys;
  Engine.MessageLevel = 1;  // errors only
  if (!Engine.Init(nullptr, ExecutableFolder().c_str(), ini.c_str())) return false;
  Engine.LoadMovementSettings();
  return Engine.State.DefaultName != nullptr;
}

// In a child: renders every song and writes "audio-seconds cpu-seconds peak-mb".
void RenderChild(const Setting& s, const std::vector<std::string>& songs, const std::string& ini, int out) {
  char line[128];
  if (!StartEngine(ini, s.ini)) {
    std::snprintf(line, sizeof line, "fail\n");
  } else {
    DiscardMode mode;
    CurrentPlayMode = &mode;
    bool ok = Engine.PrepareToPlay() && mode.Open(&Engine.Params) == 0;
    const double start = CpuSeconds();
    for (const std::string& song : songs)
      if (ok && Engine.PlayFile(song.c_str(), kReadForPlay) == ResultNotRead) ok = false;
    const double cpu = CpuSeconds() - start;
    mode.Close();
    std::snprintf(line, sizeof line, ok ? "%.3f %.3f %.1f\n" : "fail\n", double(mode.frames_) / mode.rate,
                  cpu, PeakResidentMb());
  }
  if (write(out, line, std::char_traits<char>::length(line)) < 0) _exit(1);
}

// In a child: every patch of the configuration loaded and kept, then one song played.
void LoadAllChild(const std::string& song, const std::string& ini, int out) {
  char line[64];
  bool ok = StartEngine(ini, kSettings[1].ini);
  if (ok) {
    DiscardMode mode;
    CurrentPlayMode = &mode;
    Engine.FreeInst = 0;
    Engine.State.MarkAllInstruments();
    ok = Engine.State.LoadMarkedInstruments() == 0 && Engine.PrepareToPlay() &&
         mode.Open(&Engine.Params) == 0 && Engine.PlayFile(song.c_str(), kReadForPlay) != ResultNotRead;
  }
  std::snprintf(line, sizeof line, ok ? "%.1f\n" : "fail\n", PeakResidentMb());
  if (write(out, line, std::char_traits<char>::length(line)) < 0) _exit(1);
}

template <typename Body>
std::string InChild(Body body) {
  int fds[2];
  if (pipe(fds) != 0) return "fail";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text.empty() ? "fail" : text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> songs(argv + 1, argv + argc);
  if (songs.empty()) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(VELMO_OPENMSX_DIR, ec))
      if (e.path().extension() == ".mid") songs.push_back(e.path().string());
    std::sort(songs.begin(), songs.end());
  }
  if (songs.empty()) {
    std::fprintf(stderr, "no songs: install openttd-openmsx or name MIDI files\n");
    return 2;
  }
  const std::string ini =
      (fs::temp_directory_path() / ("velmo-render-speed-" + std::to_string(getpid()) + ".ini")).string();

  std::printf("%zu songs, one thread\n", songs.size());
  int failures = 0;
  for (const Setting& s : kSettings) {
    const std::string r = InChild([&](int out) { RenderChild(s, songs, ini, out); });
    double audio = 0, cpu = 0, peak = 0;
    if (std::sscanf(r.c_str(), "%lf %lf %lf", &audio, &cpu, &peak) != 3 || cpu <= 0) {
      std::printf("%s: failed\n", s.name);
      ++failures;
      continue;
    }
    std::printf("%s:\n  %.1f s of audio in %.2f s of CPU: %.0f x real time; peak resident %.1f MB\n", s.name,
                audio, cpu, audio / cpu, peak);
  }
  const std::string r = InChild([&](int out) { LoadAllChild(songs.front(), ini, out); });
  double peak = 0;
  if (std::sscanf(r.c_str(), "%lf", &peak) == 1)
    std::printf("whole patch set loaded and one song played: peak resident %.1f MB\n", peak);
  else
    ++failures, std::printf("loading the whole patch set failed\n");
  std::remove(ini.c_str());
  return failures ? 1 : 0;
}
