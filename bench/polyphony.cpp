// The engine's cost as the work grows: songs of N held voices (strings on 15 channels) and
// of fast note churn (one-tick piano notes over the keyboard at a given rate of note-ons),
// rendered with the freepats patch set through the default configuration at the ini
// defaults and at the fast settings. Each render runs in a process of its own; the figures
// are CPU seconds per second of sound, the best of several runs, and voice-frames mixed per
// CPU second. With --against, another build of this program renders the same songs in
// turn with this one, so that both builds are measured under the same machine load, and
// the PCM of the two is compared.
//   bench_polyphony [--against OTHER_BENCH_POLYPHONY] [--repeat K] [--seconds S]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/song_render.h"
#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/midi_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Setting {
  const char* name;
  const char* ini;  // the engine's keys, then the Movement section
};
const Setting kSettings[] = {
    {"defaults", "[Sonvel]\n"},
    {"fast", "[Sonvel]\nPlayRate=44100\nOverSample=0\nQualitySample=0\n[Movement]\nReverb=0\nChorus=0\n"},
};

// Counts the voices sounding at each fragment, times the mix frames of that fragment.
class CountingMode : public bench::DiscardMode {
 public:
  void Write(const int32_t* mix, int count) override {
    int sounding = 0;
    for (const VoiceState& v : Engine.State.VoiceTable) sounding += v.Status != VoiceFree;
    voiceFrames += double(sounding) * double(uint64_t(count) << Engine.Params.OverSampleShift);
    DiscardMode::Write(mix, count);
  }
  double voiceFrames = 0;
};

// The internal command: one render of one song, "audio cpu voice-frames fingerprint".
int RenderOne(const char* settingName, const char* song) {
  const Setting* setting = nullptr;
  for (const Setting& s : kSettings)
    if (std::strcmp(s.name, settingName) == 0) setting = &s;
  const std::string ini =
      (fs::temp_directory_path() / ("velmo-polyphony-" + std::to_string(getpid()) + ".ini")).string();
  bool ok = setting && bench::StartEngine(ini, setting->ini);
  CountingMode mode;
  CurrentPlayMode = &mode;
  ok = ok && Engine.PrepareToPlay() && mode.Open(&Engine.Params) == 0;
  const double start = bench::CpuSeconds();
  ok = ok && Engine.PlayFile(song, kReadForPlay) != ResultNotRead;
  const double cpu = bench::CpuSeconds() - start;
  std::remove(ini.c_str());
  if (!ok) return 1;
  std::printf("%.3f %.4f %.0f %016llx\n", double(mode.frames) / mode.rate, cpu, mode.voiceFrames,
              static_cast<unsigned long long>(mode.fingerprint));
  return 0;
}

// ---- the songs -------------------------------------------------------------------------

// 10,000 ticks a second: a tick is shorter than any mixing pass.
constexpr int kDivision = 1000;
constexpr uint32_t kTempo = 100000;
constexpr int kTicksPerSecond = 10000;

smf::MidiTrack& StartTrack(smf::MidiBuilder& song) {
  smf::MidiTrack& t = song.AddTrack();
  t.Tempo(0, kTempo);
  return t;
}

// N notes held for the whole song, strings (program 48) on every channel but the drums.
std::vector<uint8_t> HeldSong(int voices, int seconds) {
  smf::MidiBuilder song(0, kDivision);
  smf::MidiTrack& t = StartTrack(song);
  int channels[15];
  for (int i = 0, c = 0; c < 16; ++c)
    if (c != 9) channels[i++] = c;
  for (int c : channels) t.ProgramChange(0, c, 48);
  for (int i = 0; i < voices; ++i) t.NoteOn(0, channels[i % 15], 36 + 3 * (i / 15), 100);
  const uint32_t hold = uint32_t(seconds * kTicksPerSecond);
  for (int i = 0; i < voices; ++i) t.NoteOff(i == 0 ? hold : 0, channels[i % 15], 36 + 3 * (i / 15));
  t.EndOfTrack(0);
  return song.Build();
}

// Notes of one tick at `rate` note-ons a second on one piano channel, keys over the whole
// keyboard and velocities from a fixed pseudo-random sequence. The released notes ring on,
// so dozens of voices sound at once, and a key that comes again cuts its voice that is
// still decaying.
std::vector<uint8_t> ChurnSong(int rate, int seconds) {
  smf::MidiBuilder song(0, kDivision);
  smf::MidiTrack& t = StartTrack(song);
  t.ProgramChange(0, 0, 0);
  uint32_t random = 12345, now = 0;
  const int notes = rate * seconds;
  for (int k = 0; k < notes; ++k) {
    random = random * 1103515245u + 12345u;
    const int channel = 0, key = 21 + int((random >> 16) % 88);
    const int velocity = 60 + int((random >> 8) % 61);
    const uint32_t at = uint32_t(int64_t(k) * kTicksPerSecond / rate);
    t.NoteOn(at - now, channel, key, velocity);
    t.NoteOff(1, channel, key);
    now = at + 1;
  }
  t.EndOfTrack(0);
  return song.Build();
}

struct Case {
  std::string name;
  std::string file;
};

// ---- running the renders -------------------------------------------------------------------

struct Result {
  bool ok = false;
  double audio = 0, cpu = 0, voiceFrames = 0;
  std::string fingerprint;
};

Result Run(const std::string& program, const char* setting, const std::string& song) {
  int fds[2];
  Result r;
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args = {program, "--render", setting, song};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  const std::string text = bench::ReadToEnd(fds[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  char fingerprint[17] = "";
  r.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text.c_str(), "%lf %lf %lf %16s", &r.audio, &r.cpu, &r.voiceFrames, fingerprint) == 4 &&
         r.cpu > 0;
  r.fingerprint = fingerprint;
  return r;
}

// The best of the runs: the machine's other load only ever adds time.
struct Best {
  Result best;
  bool consistent = true;  // every run gave the same PCM
  void Add(const Result& r) {
    if (!r.ok) return;
    if (best.ok && r.fingerprint != best.fingerprint) consistent = false;
    if (!best.ok || r.cpu < best.cpu) best = r;
  }
};

std::string Self() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--render") == 0) return RenderOne(argv[2], argv[3]);
  std::string against;
  int repeat = 3, seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--against") == 0)
      against = argv[i + 1];
    else if (std::strcmp(argv[i], "--repeat") == 0)
      repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::max(1, std::atoi(argv[i + 1]));
  }

  const fs::path folder = fs::temp_directory_path() / ("velmo-polyphony-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::vector<Case> cases;
  for (int n : {16, 64, 128, 192, 256}) {
    Case c{std::to_string(n) + " held voices", (folder / ("held" + std::to_string(n) + ".mid")).string()};
    smf::WriteBytes(c.file, HeldSong(n, seconds));
    cases.push_back(c);
  }
  for (int rate : {250, 1000, 4000}) {
    Case c{std::to_string(rate) + " note-ons/s",
           (folder / ("churn" + std::to_string(rate) + ".mid")).string()};
    smf::WriteBytes(c.file, ChurnSong(rate, seconds));
    cases.push_back(c);
  }

  const std::string self = Self();
  std::printf("%d s songs, best of %d runs, one thread; CPU s per s of sound, M voice-frames per CPU s\n",
              seconds, repeat);
  if (!against.empty()) std::printf("old: %s\n", against.c_str());
  int failures = 0;
  for (const Setting& s : kSettings) {
    std::printf("\n%s\n", s.name);
    if (against.empty())
      std::printf("%-20s %10s %12s\n", "case", "CPU/s", "Mvf/CPU s");
    else
      std::printf("%-20s %10s %10s %8s %12s %12s  %s\n", "case", "old CPU/s", "new CPU/s", "new/old",
                  "old Mvf/s", "new Mvf/s", "PCM");
    for (const Case& c : cases) {
      Best mine, theirs;
      for (int k = 0; k < repeat; ++k) {
        // Alternating which build goes first evens out slow drifts of the machine's load.
        if (!against.empty() && k % 2 == 0) theirs.Add(Run(against, s.name, c.file));
        mine.Add(Run(self, s.name, c.file));
        if (!against.empty() && k % 2 == 1) theirs.Add(Run(against, s.name, c.file));
      }
      const Result& m = mine.best;
      if (!m.ok || (!against.empty() && !theirs.best.ok)) {
        std::printf("%-20s failed\n", c.name.c_str());
        ++failures;
        continue;
      }
      if (against.empty()) {
        std::printf("%-20s %10.4f %12.1f%s\n", c.name.c_str(), m.cpu / m.audio, m.voiceFrames / m.cpu / 1e6,
                    mine.consistent ? "" : "  (PCM differs between runs)");
        continue;
      }
      const Result& t = theirs.best;
      const bool same = mine.consistent && theirs.consistent && m.fingerprint == t.fingerprint;
      std::printf("%-20s %10.4f %10.4f %7.0f%% %12.1f %12.1f  %s\n", c.name.c_str(), t.cpu / t.audio,
                  m.cpu / m.audio, 100.0 * m.cpu / t.cpu, t.voiceFrames / t.cpu / 1e6,
                  m.voiceFrames / m.cpu / 1e6, same ? "same" : "differs");
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return failures ? 1 : 0;
}
