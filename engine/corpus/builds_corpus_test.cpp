// The smaller engine builds (two ports for the driver and the studio, one port with the
// 44.1 kHz limits for the legacy player) on real songs, at each build's own defaults:
// songs written for more ports than the build has play to their end, as long as the song
// and its tail, and at the loudness the song gain aims for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/instruments/config_file.h"
#include "engine/midi/midi_file_info.h"
#include "engine/output/play_mode.h"

namespace {

// Counts the frames written and their energy.
class MeterMode : public CPlayMode {
 public:
  MeterMode() : CPlayMode("meter", "meter") {}
  int Open(const PlayParams* params) override {
    channels_ = 1 << (params->Encoding & EncodingStereo);
    return 0;
  }
  void Close() override {}
  void Write(const int32_t* mix, int frames) override {
    for (int i = 0; i < frames * channels_; ++i) {
      const double v = double(std::clamp(mix[i] >> 13, -32768, 32767));
      energy += v * v;
    }
    this->frames += frames;
  }
  double Rms() const { return frames ? std::sqrt(energy / double(frames * channels_)) : 0; }
  int64_t frames = 0;
  double energy = 0;

 private:
  int channels_ = 2;
};

TEST(BuildsCorpus, SongsPlayCompletelyAtTheBuildsDefaults) {
  InitEngineDefaults();
  Engine.MessageLevel = 1;
  // What the settings of this build default to (the legacy player: 44.1 kHz without
  // oversampling, effects off; the others: 48 kHz oversampled with the table and effects).
  const bool legacy = velmo::Build::kLegacy;
  Engine.Params.SetRate(legacy ? 44100 : 48000, !legacy, !legacy);
  ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
  std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "%s/examples/Sonvel.cfg", VELMO_SOURCE_DIR);
  ASSERT_EQ(ReadConfigurationFiles(&Engine), 0);
  Engine.Params.Reverb = Engine.Params.Chorus = !legacy;

  std::vector<std::string> songs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(VELMO_OPENMSX_DIR, ec))
    if (e.path().extension() == ".mid") songs.push_back(e.path().string());
  std::sort(songs.begin(), songs.end());
  ASSERT_GE(songs.size(), 20u);

  CPlayMode* saved = CurrentPlayMode;
  for (size_t i = 0; i < songs.size(); i += legacy ? 2 : 6) {
    SCOPED_TRACE(songs[i]);
    MeterMode meter;
    CurrentPlayMode = &meter;
    ASSERT_EQ(Engine.PrepareToPlay(), 1);
    ASSERT_EQ(meter.Open(&Engine.Params), 0);
    EXPECT_EQ(Engine.PlayFile(songs[i].c_str(), kReadForPlay), ResultSongEnded);
    const double seconds = double(meter.frames) / Engine.Params.PlayRate;
    // The song and at least the effect tail, at most two seconds of ring-out more.
    EXPECT_GE(seconds, Engine.SongSeconds - 1 + 0.3);
    EXPECT_LE(seconds, Engine.SongSeconds + 2.0 + 1.3);
    // The corpus plays at -26 to -15 dB below full scale (RMS); far outside that the
    // song gain or the mixing went wrong.
    EXPECT_GT(meter.Rms(), 1000.0);
    EXPECT_LT(meter.Rms(), 8000.0);
  }
  CurrentPlayMode = saved;
  Engine.Free();
}

}  // namespace
