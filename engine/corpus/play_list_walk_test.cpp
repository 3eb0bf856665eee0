// A play-list walk over real songs: each song sounds exactly as when it is played alone,
// so nothing of one song (voices, effect tails, controllers, drum channels, gain) leaks
// into the next, and the walk's output is the songs one after another.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config_file.h"
#include "play_mode.h"
#include "synth_engine.h"

namespace {

// Keeps every value written, with the play-list index it was written under.
class CollectMode : public CPlayMode {
 public:
  CollectMode() : CPlayMode("collect", "collect") {}
  int Open(const PlayParams* params) override {
    channels_ = 1 << (params->Encoding & 1);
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

class PlayListWalk : public ::testing::TestWithParam<RateSetting> {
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

TEST_P(PlayListWalk, EverySongSoundsAsItDoesAlone) {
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

INSTANTIATE_TEST_SUITE_P(Rates, PlayListWalk,
                         ::testing::Values(RateSetting{"Linear44kDry", 44100, 0, 0, 0},
                                           RateSetting{"Oversampled48kTableEffects", 48000, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
