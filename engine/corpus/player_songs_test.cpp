// The player over real songs: in a play-list walk each song sounds exactly as when it is
// played alone, so nothing of one song (voices, effect tails, controllers, drum channels,
// gain) leaks into the next; and a song started part way in sounds as in a full play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/instruments/config_file.h"
#include "engine/output/play_mode.h"

namespace {

// Keeps every value written, with the play-list index it was written under.
class CollectMode : public CPlayMode {
 public:
  CollectMode() : CPlayMode("collect", "collect") {}
  int Open(const PlayParams* params) override {
    channels_ = 1 << (params->Encoding & EncodingStereo);
    return 0;
  }
  void Close() override {}
  void Write(const int32_t* mix, int frames) override {
    const int song = Engine.PlayList.current;
    if (songs.size() <= size_t(song)) songs.resize(size_t(song) + 1);
    songs[size_t(song)].insert(songs[size_t(song)].end(), mix, mix + size_t(frames) * size_t(channels_));
  }
  std::vector<std::vector<int32_t>> songs;

 private:
  int channels_ = 2;
};

struct RateSetting {
  const char* name;
  int rate, overSample, quality, effects;
};

class PlayerSongs : public ::testing::TestWithParam<RateSetting> {
 protected:
  void SetUp() override {
    InitEngineDefaults();
    Engine.MessageLevel = 1;
    const RateSetting& r = GetParam();
    Engine.Params.SetRate(r.rate, r.overSample, r.quality);
    ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
    std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "%s/examples/Sonvel.cfg", VELMO_SOURCE_DIR);
    ASSERT_EQ(ReadConfigurationFiles(&Engine), 0);
    Engine.Params.Reverb = Engine.Params.Chorus = r.effects;
  }
  void TearDown() override { Engine.Free(); }

  // Walks the list on the player thread, as the interface starts it.
  std::vector<std::vector<int32_t>> Walk(const std::vector<std::string>& songs) {
    CollectMode mode;
    CPlayMode* saved = CurrentPlayMode;
    CurrentPlayMode = &mode;
    Engine.PlayList.Reset(int(songs.size()));
    for (size_t i = 0; i < songs.size(); ++i) Engine.PlayList.list.SetAt(int(i), songs[i].c_str());
    Engine.PlayList.current = 0;
    Engine.Repeat = Engine.Random = 0;
    EXPECT_EQ(Engine.PrepareToPlay(), 1);
    ThreadHandle thread = StartThread(PlayerThreadProc, &Engine, THREAD_PRIORITY_NORMAL);
    EXPECT_NE(thread, nullptr);
    if (thread) {
      WaitForThread(thread, INFINITE);
      CloseThreadHandle(thread);
    }
    CurrentPlayMode = saved;
    Engine.PlayList.Clear();
    return mode.songs;
  }
};

TEST_P(PlayerSongs, EverySongSoundsAsItDoesAlone) {
  const std::string dir = VELMO_OPENMSX_DIR;
  // A song that ends on sustained strings with effects, then one that starts with drums:
  // the first one's tail and controllers meet the second one's start.
  const std::vector<std::string> list = {dir + "/tttheme2.mid", dir + "/train_filled_with_cash.mid"};
  const auto walked = Walk(list);
  ASSERT_EQ(walked.size(), list.size());
  const auto alone = Walk({list[1]});
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_GT(alone[0].size(), 0u);
  EXPECT_TRUE(walked[1] == alone[0]) << "played after another song it sounds different";
}

// Starting a song part way in: the silent seek applies every controller, program and
// effect setting before that point, so once the notes started before it have faded the
// rest sounds as in a full play. Compared by loudness from quarter second to quarter
// second (only the voices sounding at the start point are missing).
TEST_P(PlayerSongs, SongsStartedLaterSoundAsFromTheStart) {
  const std::string song = std::string(VELMO_OPENMSX_DIR) + "/tttheme2.mid";
  const auto full = Walk({song});
  Engine.StartSecond = 30;
  const auto later = Walk({song});
  Engine.StartSecond = 0;
  ASSERT_EQ(full.size(), 1u);
  ASSERT_EQ(later.size(), 1u);
  const size_t frame = size_t(1) << Engine.Params.ChannelShift, rate = size_t(Engine.Params.PlayRate);
  const size_t skipped = 30 * rate * frame;
  ASSERT_GT(full[0].size(), skipped);
  // Same length less the skipped part, within one chunk.
  EXPECT_NEAR(double(later[0].size()), double(full[0].size() - skipped), double(rate * frame));
  auto rms = [&](const std::vector<int32_t>& v, size_t from) {
    double sum = 0;
    const size_t n = rate / 4 * frame;
    for (size_t i = from; i < from + n && i < v.size(); ++i) sum += double(v[i] >> 13) * double(v[i] >> 13);
    return std::sqrt(sum / double(n));
  };
  std::vector<double> differences;
  for (size_t at = 5 * rate * frame; at + rate * frame < later[0].size(); at += rate / 4 * frame) {
    const double a = rms(full[0], at + skipped), b = rms(later[0], at);
    if (a > 30 && b > 30) differences.push_back(std::fabs(20 * std::log10(a / b)));
  }
  ASSERT_GT(differences.size(), 40u);
  std::sort(differences.begin(), differences.end());
  EXPECT_LT(differences[differences.size() / 2], 0.5);
  EXPECT_LT(differences[differences.size() * 95 / 100], 1.5);
}

INSTANTIATE_TEST_SUITE_P(Rates, PlayerSongs,
                         ::testing::Values(RateSetting{"Linear44kDry", 44100, 0, 0, 0},
                                           RateSetting{"Oversampled48kTableEffects", 48000, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
