/*
 * Feeds hand-built song statistics to the automatic gain calculation and checks the gain and
 * amplification factor it leaves in the global engine state. Stats turns a few channel groups into
 * a MidiFileInfo, and the expected gains are written as products of separate corrections on the
 * gain of an empty song. The engine defaults are set again before each calculation, because the
 * results land in shared state and the amplification stored there enters the factor.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"
#include "engine/synth/volume_table.h"

namespace {

// The gain of a song without statistics: 2^21 over the level term of the default mean.
constexpr double kEmptyGain = 2097152.0 / 91777.28;

struct Channels {
  int first, count, level, peakNotes;
};

MidiFileInfo Stats(std::initializer_list<Channels> groups, int peakChannels, int momentTotal = 0,
                   int doubledTotal = 0) {
  MidiFileInfo info{};
  // Channels outside the groups keep the zeros of the value-initialised info, so they count as
  // silent. The group {16, 10, 8220, 1} fills channels 16 to 25, which all lie on the second port.
  for (const Channels& g : groups)
    for (int i = 0; i < g.count; ++i) info.channels[g.first + i] = {g.level, g.peakNotes};
  info.peakChannels = peakChannels;
  info.momentTotal = momentTotal;
  info.doubledTotal = doubledTotal;
  return info;
}

TEST(SongGain, FromTheReadersStatistics) {
  const double onePort = 1.0 + VolumeTable[222];  // a port with a single channel
  const double tempered = 1.0 - (1.0 - 0.6543900362362769) * 0.88;
  struct Case {
    const char* name;
    MidiFileInfo info;
    double gain;
  } cases[] = {
      {"no channel sounds", Stats({}, 0), kEmptyGain},
      {"one channel is raised by its port", Stats({{0, 1, 8220, 1}}, 1), kEmptyGain * onePort},
      {"ten channels on a port are not", Stats({{0, 10, 8220, 1}}, 10), kEmptyGain},
      {"a second port is tempered while the peak exceeds the first",
       Stats({{0, 10, 8220, 1}, {16, 10, 8220, 1}}, 20), kEmptyGain * tempered},
      {"not once the first port covers the peak", Stats({{0, 10, 8220, 1}, {16, 10, 8220, 1}}, 10),
       kEmptyGain},
      // 822000 / 91777.28 truncates to 8.
      {"dense chords are softened", Stats({{0, 1, 8220, 100}}, 1), kEmptyGain * onePort * 6 / 6.5},
      {"doubled notes are softened", Stats({{0, 10, 8220, 1}}, 10, 10, 5), kEmptyGain * 10 / 16.75},
  };
  for (Case& c : cases) {
    InitEngineDefaults();
    Engine.State.ComputeAutoGain(&c.info);
    EXPECT_NEAR(Engine.State.Gain, c.gain, 1e-9 * c.gain) << c.name;
    EXPECT_DOUBLE_EQ(Engine.State.AmpFactor, 100 * Engine.State.Gain * 13.653333333333334) << c.name;
  }
}

TEST(SongGain, ManyChannelsAverageTheLoudestHalfAndMore) {
  // Twenty channels of levels 1000 to 20000: the mean of the loudest eighteen is 11500.
  MidiFileInfo info{};
  for (int i = 0; i < 20; ++i) info.channels[i] = {(i + 1) * 1000, 1};
  info.peakChannels = 20;
  InitEngineDefaults();
  Engine.State.Amplification = 150;
  Engine.State.ComputeAutoGain(&info);
  // The loudest eighteen are the levels 3000 to 20000. Their mean gives (96 * 11500 + 8388608) *
  // 0.01 = 94926.08, where a mean of 8220 gives the 91777.28 of kEmptyGain.
  const double m = 1.0 / ((96.0 * 11500 + 8388608) * 0.01);
  // Port 1 holds four channels and is tempered against port 0's sixteen.
  const double port1 = 1.0 - (1.0 - 0.6543900362362769 * (1.0 + VolumeTable[128])) * 0.88;
  EXPECT_NEAR(Engine.State.Gain, m * 2097152 * port1, 1e-9);
  EXPECT_DOUBLE_EQ(Engine.State.AmpFactor, 150 * Engine.State.Gain * 13.653333333333334);
}

}  // namespace
