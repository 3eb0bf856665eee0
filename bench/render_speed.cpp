// Whole-program render timing: the openmsx songs rendered with the freepats patch set
// through the default configuration, one setting per child process so that each peak
// resident size is its own. Prints, per setting, seconds of audio per second of CPU
// time and the peak resident memory; then the peak of a process that loads the whole
// patch set and plays one song.
//   bench_render_speed [song.mid ...]   (default: every song of the openmsx package)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/song_render.h"
#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"

namespace {

namespace fs = std::filesystem;
using bench::CpuSeconds;
using bench::InChild;
using bench::PeakResidentMb;
using bench::StartEngine;

struct Setting {
  const char* name;
  const char* ini;  // the engine's keys, then the Movement section
};
const Setting kSettings[] = {
    {"44.1 kHz, linear, no oversampling, no reverb or chorus",
     "[Sonvel]\nPlayRate=44100\nOverSample=0\nQualitySample=0\n[Movement]\nReverb=0\nChorus=0\n"},
    {"ini defaults (48 kHz oversampled to 192 kHz, 31-tap table, reverb and chorus)", "[Sonvel]\n"},
};

// In a child: renders every song and writes "audio-seconds cpu-seconds peak-mb fingerprint".
void RenderChild(const Setting& s, const std::vector<std::string>& songs, const std::string& ini, int out) {
  char line[128];
  if (!StartEngine(ini, s.ini)) {
    std::snprintf(line, sizeof line, "fail\n");
  } else {
    bench::DiscardMode mode;
    CurrentPlayMode = &mode;
    bool ok = Engine.PrepareToPlay() && mode.Open(&Engine.Params) == 0;
    const double start = CpuSeconds();
    for (const std::string& song : songs)
      if (ok && Engine.PlayFile(song.c_str(), kReadForPlay) == ResultNotRead) ok = false;
    const double cpu = CpuSeconds() - start;
    mode.Close();
    std::snprintf(line, sizeof line, ok ? "%.3f %.3f %.1f %016llx\n" : "fail\n",
                  double(mode.frames) / mode.rate, cpu, PeakResidentMb(),
                  static_cast<unsigned long long>(mode.fingerprint));
  }
  bench::Reply(out, line);
}

// In a child: every patch of the configuration loaded and kept, then one song played.
void LoadAllChild(const std::string& song, const std::string& ini, int out) {
  char line[64];
  bool ok = StartEngine(ini, kSettings[1].ini);
  if (ok) {
    bench::DiscardMode mode;
    CurrentPlayMode = &mode;
    Engine.FreeInst = 0;
    Engine.State.MarkAllInstruments();
    ok = Engine.State.LoadMarkedInstruments() == 0 && Engine.PrepareToPlay() &&
         mode.Open(&Engine.Params) == 0 && Engine.PlayFile(song.c_str(), kReadForPlay) != ResultNotRead;
  }
  std::snprintf(line, sizeof line, ok ? "%.1f\n" : "fail\n", PeakResidentMb());
  bench::Reply(out, line);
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
    char fingerprint[17] = "";
    if (std::sscanf(r.c_str(), "%lf %lf %lf %16s", &audio, &cpu, &peak, fingerprint) != 4 || cpu <= 0) {
      std::printf("%s: failed\n", s.name);
      ++failures;
      continue;
    }
    std::printf("%s:\n  %.1f s of audio in %.2f s of CPU: %.0f x real time; peak resident %.1f MB; PCM %s\n",
                s.name, audio, cpu, audio / cpu, peak, fingerprint);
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
