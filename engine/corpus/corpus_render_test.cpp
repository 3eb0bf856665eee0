// Every song of the openmsx package rendered by the player's windowless mode
// ("Corvane -c song.mid out.wav") with the freepats patch set through the default
// configuration, several processes at a time, and the WAVE files checked: the right
// length, sound wherever notes start, no lasting clipping, the same loudness at 48 and
// 44.1 kHz, and the same bytes when rendered again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/corpus/wave_analysis.h"
#include "engine/instruments/config_file.h"
#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/scratch_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> CorpusSongs() {
  std::vector<std::string> songs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(VELMO_OPENMSX_DIR, ec))
    if (e.path().extension() == ".mid") songs.push_back(e.path().string());
  std::sort(songs.begin(), songs.end());
  return songs;
}

std::string Stem(const std::string& path) { return fs::path(path).stem().string(); }

// Runs the player on each job, several at a time; the exit status of each.
struct RenderJob {
  std::string player, song, wave;
  int status = -1;
  std::string log;
};

void RunRenderers(std::vector<RenderJob>& jobs) {
  const size_t parallel = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
  std::map<pid_t, size_t> running;
  size_t next = 0;
  auto reap = [&] {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    auto it = running.find(pid);
    if (it == running.end()) return;
    jobs[it->second].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    running.erase(it);
  };
  while (next < jobs.size() || !running.empty()) {
    if (next < jobs.size() && running.size() < parallel) {
      RenderJob& job = jobs[next];
      job.log = job.wave + ".log";
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, job.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::vector<std::string> args = {job.player, "-c", job.song, job.wave};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) running[pid] = next;
      posix_spawn_file_actions_destroy(&actions);
      ++next;
    } else {
      reap();
    }
  }
}

// What the engine's own reader says of a song, at the output rate: its length and the
// times at which notes start that the configuration can sound (an instrument for the
// program or drum key, channel volume and expression above 0). A program without a patch
// plays silently by design, and freepats lacks some programs and drum keys.
struct SongFacts {
  uint32_t length = 0;
  std::vector<uint32_t> noteStarts;
};

bool Playable(int program, bool drum, int key) {
  const SynthState& s = Engine.State;
  if (drum) return s.DrumSets.bank0[key & 127].patchName != nullptr;
  if (program < 0) return s.DefaultName != nullptr;
  return s.ToneBanks.bank0[program & 127].patchName != nullptr;
}

SongFacts ReadSongFacts(const std::string& song, int rate) {
  SongFacts facts;
  MidiFileInfo info{};
  info.rate = uint32_t(rate);
  info.synthState = &Engine.State;
  if (!LoadMidiFile(song.c_str(), &info, 0)) return facts;
  facts.length = info.length;
  struct ChannelView {
    int program = -1;
    bool drum = false;
    int volume = 100, expression = 127;
  };
  ChannelView channels[kChannels];
  for (int c = 0; c < kChannels; ++c) channels[c].drum = (kDefaultDrumMask & ChannelBit(c)) != 0;
  for (int i = 0; i < info.eventCount; ++i) {
    const PlayEvent& e = info.events[i];
    if (e.type == SystemReset || e.type >= MasterVolume || e.channel >= kChannels) continue;
    ChannelView& c = channels[e.channel];
    switch (e.type) {
      case ProgramChange:
        c.program = e.data1;
        break;
      case DrumPart:
        c.drum = e.data1 != 0;
        break;
      case Volume:
        c.volume = e.data1;
        break;
      case Expression:
        c.expression = e.data1;
        break;
      case NoteOn:
        if (e.data2 > 0 && c.volume > 0 && c.expression > 0 && Playable(c.program, c.drum, e.data1))
          facts.noteStarts.push_back(e.time);
        break;
      default:
        break;
    }
  }
  MemFree(info.events);
  return facts;
}

// One output setting: the engine keys of the player's ini file and the sizes they imply,
// in output frames. The end of a song rings out for whole fragments while voices sound (at
// most two seconds), then renders the effect tail; the partly mixed last chunk is dropped.
struct Setting {
  const char* name;
  const char* ini;
  int rate;
  int fragment;  // output frames of one fragment
  int chunk;     // output frames of one mixing chunk
  int tail;      // effect tail: TailCount fragments plus 8 ms
  int everyNth;  // songs rendered: every n-th of the corpus
};
// The first two oversample by 4 and halve twice for the effects: 12 tail fragments.
const Setting kSettings[] = {
    {"defaults", "[Sonvel]\n", 48000, 4800, 1200, 12 * 4800 + 384, 1},
    {"44k", "[Sonvel]\nPlayRate=44100\n", 44100, 4408, 1102, 12 * 4408 + 352, 3},
    // Mixed at the output rate: no staging, the last part-chunk is written, 3 tail fragments.
    {"fast", "[Sonvel]\nPlayRate=44100\nOverSample=0\nQualitySample=0\n[Movement]\nReverb=0\nChorus=0\n",
     44100, 4410, 4410, 3 * 4410 + 352, 2},
};

// The ring-out count k that explains the length, or -1.
int RingOutFragments(const Setting& s, int64_t frames, int64_t songFrames) {
  const int64_t rest = frames - songFrames - s.tail;
  for (int k = 0; k <= 20; ++k) {
    const int64_t r = rest - int64_t(k) * s.fragment;
    // One frame either way for the song length's rounding at the output rate.
    if (r >= -s.chunk - 1 && r <= 1) return k;
  }
  return -1;
}

constexpr double kSilence = 8.0;  // RMS in 16-bit steps: about -72 dB below full scale
// Samples in a row at full scale. The song gain is an estimate from the song's
// statistics, not a limiter: a dense passage may touch full scale for a fraction of a
// millisecond (the loudest of the corpus holds it for 11 samples at 48 kHz).
constexpr size_t kLongestClip = 16;
constexpr int kCeiling = 32766;  // the limiter's, one step inside 16-bit full scale

class CorpusRender : public ::testing::Test {
 protected:
  // The configuration the player reads, read here too to know which notes can sound.
  static void SetUpTestSuite() {
    InitEngineDefaults();
    Engine.MessageLevel = 1;
    std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "%s", Config().c_str());
    ASSERT_EQ(ReadConfigurationFiles(&Engine), 0);
  }
  static std::string Config() {
    const std::string player = VELMO_CORVANE;
    return player.substr(0, player.rfind('/')) + "/Sonvel.cfg";
  }
  // A copy of the player in a folder of its own with the configuration and an ini file of
  // the setting, since the player keeps its ini file next to itself.
  std::string InstallPlayer(const Setting& s) {
    const std::string folder = scratch_.MakeFolder(s.name);
    fs::copy_file(VELMO_CORVANE, folder + "/Corvane");
    fs::copy_file(Config(), folder + "/Sonvel.cfg");
    scratch_.Write(std::string(s.name) + "/Corvane.ini", s.ini);
    return folder + "/Corvane";
  }
  const Setting& SettingOf(const std::string& player) {
    for (const Setting& s : kSettings)
      if (player == scratch_ / (std::string(s.name) + "/Corvane")) return s;
    return kSettings[0];
  }
  ScratchFolder scratch_;
};

TEST_F(CorpusRender, EverySongRendersCompletelyAndAudibly) {
  const std::vector<std::string> songs = CorpusSongs();
  ASSERT_GE(songs.size(), 20u) << "the openmsx songs are missing";
  std::vector<RenderJob> jobs;
  for (const Setting& s : kSettings) {
    const std::string player = InstallPlayer(s);
    for (size_t i = 0; i < songs.size(); i += size_t(s.everyNth))
      jobs.push_back(
          {player, songs[i], scratch_ / (std::string(s.name) + "_" + Stem(songs[i]) + ".wav"), -1, ""});
  }
  RunRenderers(jobs);

  std::map<std::pair<std::string, std::string>, std::vector<double>> contours;  // setting, song
  for (const RenderJob& job : jobs) {
    const Setting& s = SettingOf(job.player);
    SCOPED_TRACE(std::string(s.name) + " " + Stem(job.song));
    const std::string log = ReadWholeFile(job.log);
    ASSERT_EQ(job.status, 0) << log;
    // The default configuration has a patch for every program and drum note the songs use.
    EXPECT_EQ(log, "") << "the player reported a problem";
    WaveData wave;
    std::string error;
    ASSERT_TRUE(ReadWave(job.wave, &wave, &error)) << error;
    EXPECT_EQ(wave.rate, s.rate);
    EXPECT_EQ(wave.channels, 2);

    const SongFacts facts = ReadSongFacts(job.song, s.rate);
    ASSERT_GT(facts.length, 0u);
    EXPECT_GE(RingOutFragments(s, int64_t(wave.Frames()), facts.length), 0)
        << wave.Frames() << " frames for a song of " << facts.length;

    // Every second in which notes start is heard (within half a second after it).
    std::vector<uint32_t> silentSeconds;
    for (uint32_t second = 0; second * uint32_t(s.rate) < facts.length; ++second) {
      const uint32_t from = second * uint32_t(s.rate), to = from + uint32_t(s.rate);
      const bool notes = std::any_of(facts.noteStarts.begin(), facts.noteStarts.end(),
                                     [&](uint32_t t) { return t >= from && t < to; });
      if (notes && Rms(wave, from, to + uint32_t(s.rate) / 2) < kSilence) silentSeconds.push_back(second);
    }
    std::ostringstream silent;
    for (uint32_t sec : silentSeconds) silent << sec << " ";
    EXPECT_TRUE(silentSeconds.empty()) << "silent seconds with notes: " << silent.str();
    EXPECT_LE(LongestClippedRun(wave), kLongestClip);
    // At the default settings the limiter keeps every peak within one step of full scale
    // on either side, and limits it rather than flattening it.
    if (std::string(s.name) == "defaults") {
      EXPECT_EQ(SamplesBeyond(wave, kCeiling), 0u);
      EXPECT_EQ(FlatTopSamples(wave, kCeiling), 0u);
    }
    contours[{s.name, Stem(job.song)}] = LoudnessContour(wave);
  }

  // The same song at 48 and at 44.1 kHz (both oversampled, with effects) follows the
  // same loudness from quarter second to quarter second: envelopes, tails and effects
  // keep their timing and level whatever the rate. Quiet windows are left out.
  for (const auto& [key, at48] : contours) {
    if (key.first != std::string("defaults")) continue;
    const auto other = contours.find({"44k", key.second});
    if (other == contours.end()) continue;
    SCOPED_TRACE(key.second);
    std::vector<double> differences;
    for (size_t i = 0; i < std::min(at48.size(), other->second.size()); ++i)
      if (at48[i] > 30 && other->second[i] > 30)
        differences.push_back(std::fabs(20 * std::log10(at48[i] / other->second[i])));
    ASSERT_GT(differences.size(), 20u);
    std::sort(differences.begin(), differences.end());
    EXPECT_LT(differences[differences.size() / 2], 0.5) << "median difference in dB";
    EXPECT_LT(differences[differences.size() * 95 / 100], 1.5) << "95th percentile of the differences in dB";
  }
}

TEST_F(CorpusRender, RenderingAgainGivesTheSameBytes) {
  const std::vector<std::string> songs = CorpusSongs();
  ASSERT_FALSE(songs.empty());
  // The shortest song of the corpus, in both settings, twice each.
  const std::string song = *std::min_element(songs.begin(), songs.end(), [](const auto& a, const auto& b) {
    return fs::file_size(a) < fs::file_size(b);
  });
  std::vector<RenderJob> jobs;
  for (const Setting& s : kSettings) {
    const std::string player = InstallPlayer(s);
    for (int n = 0; n < 2; ++n)
      jobs.push_back({player, song, scratch_ / (std::string(s.name) + std::to_string(n) + ".wav"), -1, ""});
  }
  RunRenderers(jobs);
  for (size_t i = 0; i < jobs.size(); i += 2) {
    SCOPED_TRACE(SettingOf(jobs[i].player).name);
    ASSERT_EQ(jobs[i].status, 0);
    ASSERT_EQ(jobs[i + 1].status, 0);
    const std::string first = ReadWholeFile(jobs[i].wave), second = ReadWholeFile(jobs[i + 1].wave);
    EXPECT_GT(first.size(), 44u);
    EXPECT_TRUE(first == second) << "the two renders differ";
  }
}

}  // namespace
