/*
 * Turns requested output rates into mixing parameters and checks the results: mix rate, halvings,
 * chunk and fragment sizes, control ratio, filters and the layout of the one memory block that
 * holds the buffers. SetRate comes first and shapes the block; PrepareToPlay then derives the
 * values that a play needs. The tests share the global Engine, so the fixture resets, initialises
 * and frees it around each test, and the lifecycle test does the same by hand. Some expected
 * numbers depend on the build: one test chooses its table by the chunk limit, another is skipped
 * unless there are 64 channels.
 */
#include "engine/core/engine_rates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/synth_engine.h"

namespace {

// The chunk limit itself chooses the table of expected values, since it decides how often a mix
// rate has to be halved.
constexpr bool kQuillonLimits = velmo::Build::kMaxChunk == 4410;

struct RateCase {
  const char* name;
  int rate, over, quality;
  int playRate, mixRate, shift, baseRate, halvings;
  int fragmentSamples, chunkSamples, controlRatio;
  int stagingFrames;  // 0: no staging buffer
};

// Frames between StageStart and whatever the block holds after the staging buffer.
int StagingCapacity(const PlayParams& p) {
  if (!p.StageStart) return 0;
  // In the block, staging is followed by the filter taps and then the resampling table, and either
  // may be absent. The first one present marks the end of staging; without both it is the end of
  // the block, whose byte size is divided by 4 because MixBlock counts 32-bit values.
  const int32_t* end = p.FirTaps       ? reinterpret_cast<const int32_t*>(p.FirTaps)
                       : ResampleTable ? reinterpret_cast<const int32_t*>(ResampleTable)
                                       : p.MixBlock + MixBlockBytes(p) / 4;
  // A frame is a left and a right value, so 19200 values between the pointers are 9600 frames.
  return int(end - p.StageStart) / 2;
}

class EngineRates : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineDefaults();
    Engine.MessageLevel = -1;
    ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
  }
  void TearDown() override { Engine.Free(); }

  void Check(const RateCase& c) {
    SCOPED_TRACE(c.name);
    PlayParams& p = Engine.Params;
    p.SetRate(c.rate, c.over, c.quality);
    // A failed ASSERT leaves only Check, so the caller's loop still goes on to the next rate.
    ASSERT_NE(p.MixBlock, nullptr);
    ASSERT_EQ(Engine.PrepareToPlay(), 1);
    EXPECT_EQ(p.PlayRate, c.playRate);
    EXPECT_EQ(p.MixRate, c.mixRate);
    EXPECT_EQ(p.OverSampleShift, c.shift);
    EXPECT_EQ(p.BaseRate, c.baseRate);
    EXPECT_EQ(p.Halvings, c.halvings);
    EXPECT_EQ(p.FragmentSamples, c.fragmentSamples);
    EXPECT_EQ(p.ChunkSamples, c.chunkSamples);
    EXPECT_EQ(Engine.ControlRatio, c.controlRatio);
    EXPECT_EQ(StagingCapacity(p), c.stagingFrames);
    // Quality alone brings no decimation filter: 96000 plain has quality 1 but shift 0, so it has
    // a resampling table and no taps.
    EXPECT_EQ(p.FirTaps != nullptr, c.quality && c.shift > 0);
    EXPECT_EQ(ResampleTable != nullptr, c.quality != 0);
    // A staged fragment is a whole number of decimated chunks and fits its buffer.
    const int outPerChunk = p.ChunkSamples >> p.OverSampleShift;
    // At 44100 oversampled, a chunk of 4408 mixed frames leaves 4408 >> 2 = 1102 output frames,
    // and four such chunks fill the fragment of 4408.
    EXPECT_EQ(p.FragmentSamples % outPerChunk, 0);
    if (p.StageStart) {
      EXPECT_LE(p.FragmentSamples, c.stagingFrames);
    }
    EXPECT_LE(p.ChunkSamples, velmo::Build::kMaxChunk);
  }
};

TEST_F(EngineRates, OversamplingHalvingsChunksAndFragments) {
  // Traced for 22050 oversampled: shift 3 mixes at 22050 * 8 = 176400, and two halvings bring that
  // down to the base rate 44100. A tenth of a second is 2205 frames, cut to 2200 so that it
  // divides by 8. The control ratio is 176400 / 1000, rounded down to 176.
  static const RateCase corvane[] = {
      {"44100 oversampled", 44100, 1, 1, 44100, 176400, 2, 44100, 2, 4408, 4408, 176, 4800},
      {"48000 plain", 48000, 0, 0, 48000, 48000, 0, 48000, 0, 4800, 4800, 48, 0},
      {"48000 oversampled", 48000, 1, 0, 48000, 192000, 2, 48000, 2, 4800, 4800, 192, 4800},
      {"96000 plain", 96000, 0, 1, 96000, 96000, 0, 48000, 1, 9600, 4800, 96, 9600},
      {"96000 oversampled", 96000, 1, 1, 96000, 192000, 1, 48000, 2, 9600, 4800, 192, 9600},
      {"22050 oversampled", 22050, 1, 1, 22050, 176400, 3, 44100, 2, 2200, 2200, 176, 4800},
      {"192000 plain", 192000, 0, 0, 192000, 192000, 0, 48000, 2, 19200, 4800, 192, 19200},
      {"192000 asks for oversampling", 192000, 1, 1, 192000, 192000, 0, 48000, 2, 19200, 4800, 192, 19200},
      // Rates the output page does not offer are kept within what it does.
      {"rate 0", 0, 0, 0, 8000, 8000, 0, 8000, 0, 800, 800, 8, 0},
      {"rate far too high", 5000000, 1, 0, 192000, 192000, 0, 48000, 2, 19200, 4800, 192, 19200},
      {"8000 oversampled", 8000, 1, 0, 8000, 128000, 4, 32000, 2, 800, 800, 128, 4800},
  };
  // With the limit at 4410, the 4800 frames of 48000 plain no longer fit one chunk. The rate is
  // halved once to 24000, the chunk becomes 2400, and two chunks are staged into one fragment.
  static const RateCase quillon[] = {
      {"44100 plain", 44100, 0, 0, 44100, 44100, 0, 44100, 0, 4410, 4410, 44, 0},
      {"44100 oversampled", 44100, 1, 1, 44100, 176400, 2, 44100, 2, 4408, 4408, 176, 4410},
      {"22050 oversampled", 22050, 1, 0, 22050, 176400, 3, 44100, 2, 2200, 2200, 176, 4410},
      {"48000 plain", 48000, 0, 0, 48000, 48000, 0, 24000, 1, 4800, 2400, 48, 8820},
  };
  if (kQuillonLimits)
    for (const RateCase& c : quillon) Check(c);
  else
    for (const RateCase& c : corvane) Check(c);
}

TEST_F(EngineRates, PerPlayValuesAt44100Oversampled) {
  PlayParams& p = Engine.Params;
  p.SetRate(44100, 1, 1);
  ASSERT_EQ(Engine.PrepareToPlay(), 1);
  EXPECT_EQ(p.VolumeRampRate, 23);
  EXPECT_EQ(p.CutRampRate, 5);
  EXPECT_EQ(p.SamplesPerMs, 176);
  EXPECT_EQ(p.TailCount, 12);
  EXPECT_EQ(p.ModDepth, 4);
  EXPECT_EQ(p.RampLength, 441);
  // Raised cosine from 0 to the modulation depth, in stereo values.
  EXPECT_EQ(p.RampTable[0], 0);
  // Index 220 is the middle of 0 to 440, where the curve peaks; a depth of 4 is 8 when left and
  // right values are counted separately.
  EXPECT_EQ(p.RampTable[220], 8);
  EXPECT_EQ(p.RampTable[440], 0);
  // 176400 and 176 share 2^4.
  EXPECT_EQ(ReducedControlRatio.ControlRatio, 11);
  // 176400 / 16 = 11025, as 176 / 16 = 11 above.
  EXPECT_EQ(ReducedControlRatio.MixRate, 11025);
  EXPECT_EQ(ReducedControlRatio.Shift, 12);
}

TEST_F(EngineRates, FiltersAreDesignedIntoTheBlock) {
  PlayParams& p = Engine.Params;
  struct Case {
    int rate;
    double cutoff;  // of the decimation filter, relative to the mix rate
  } cases[] = {{32000, 1.2048192771084338 / 4}, {88200, 0.5}};
  for (const Case& c : cases) {
    p.SetRate(c.rate, 1, 1);
    ASSERT_EQ(Engine.PrepareToPlay(), 1);
    ASSERT_NE(p.FirTaps, nullptr);
    // Tap 15 is the centre of the 31, where a windowed-sinc low-pass equals its relative cutoff,
    // so this one value shows which cutoff was designed.
    EXPECT_DOUBLE_EQ(p.FirTaps[15], c.cutoff) << c.rate;
    double sum = 0;
    // The sum of the taps is the gain for a constant signal; away from 1, decimation would change
    // the volume.
    for (int i = 0; i < 31; ++i) sum += p.FirTaps[i];
    EXPECT_NEAR(sum, 1.0, 0.02) << c.rate;
  }
  // The resampling table: the prototype's centre (1.0) is tap 15 of phase 0; every
  // phase passes DC.
  ASSERT_NE(ResampleTable, nullptr);
  EXPECT_EQ(ResampleTable[15], 16384);
  // The table has 4096 phases of 31 taps with 16384 standing for 1.0, so 4095 is the last phase.
  for (int phase : {0, 1024, 2048, 4095}) {
    int sum = 0;
    for (int i = 0; i < 31; ++i) sum += ResampleTable[phase * 31 + i];
    EXPECT_NEAR(sum, 16384, 300) << phase;
  }
}

TEST_F(EngineRates, BlockIsReallocatedOnlyWhenItsShapeChanges) {
  PlayParams& p = Engine.Params;
  p.SetRate(44100, 1, 1);
  const size_t quality = MixBlockBytes(p);
  p.MixStart[0] = 12345;  // a reallocated block starts zeroed

  // Shift 2 to 3 at the same halvings keeps the shape.
  p.SetRate(22050, 1, 1);
  EXPECT_EQ(p.OverSampleShift, 3);
  EXPECT_EQ(p.MixStart[0], 12345);
  EXPECT_EQ(MixBlockBytes(p), quality);

  // Quality alone changes it.
  p.SetRate(22050, 1, 0);
  EXPECT_EQ(ResampleTable, nullptr);
  EXPECT_EQ(p.FirTaps, nullptr);
  EXPECT_EQ(p.MixStart[0], 0);
  // Sizes are counted in 32-bit words and multiplied by 4: the resampling table takes 31 * 2048
  // words, and 126 more go with the filter.
  EXPECT_EQ(MixBlockBytes(p), quality - 4 * (31 * 2048 + 126));
  p.MixStart[0] = 12345;

  // So does leaving oversampling (no decimation history, other staging).
  p.SetRate(44100, 0, 0);
  EXPECT_EQ(p.MixStart[0], 0);
  EXPECT_EQ(p.StageStart, nullptr);
}

TEST_F(EngineRates, CorvaneBlockSize) {
  if (kChannels != 64) GTEST_SKIP() << "the formula is that of the four-port build";
  PlayParams& p = Engine.Params;
  struct Case {
    int rate, over, quality;
  } cases[] = {{44100, 0, 0}, {44100, 1, 1}, {96000, 0, 1}, {96000, 1, 0}, {192000, 0, 0}, {22050, 1, 1}};
  for (const Case& c : cases) {
    p.SetRate(c.rate, c.over, c.quality);
    // The stride grows with the halvings: 4800 for none, 3577 * 2 + 1223 = 8377 for one and 15531
    // for two. With none, the stride term in the expected size vanishes.
    const int64_t stride = 3577 * (int64_t(1) << p.Halvings) + 1223;
    const int64_t staging = StagingCapacity(p);
    const bool fir = p.FirTaps != nullptr;
    const int64_t expected =
        4 * (1255154 + 130 * (stride - 4800) + 2 * staging + (fir ? 126 : 0) + (c.quality ? 31 * 2048 : 0));
    EXPECT_EQ(int64_t(MixBlockBytes(p)), expected) << c.rate << " " << c.over << " " << c.quality;
    // The send slots' delay write positions are spread one stride apart.
    EXPECT_EQ(p.SendSlots[63].writePosition, 0);
    // Positions run downwards, from 63 strides for slot 0 to zero for slot 63.
    EXPECT_EQ(p.SendSlots[0].writePosition, 63 * stride);
    EXPECT_EQ(p.SendSlots[1].buffer - p.SendSlots[0].buffer, 2 * 4800);
  }
}

TEST_F(EngineRates, SettingsOutOfRangeAreKeptWhereNothingDividesByZero) {
  PlayParams& p = Engine.Params;
  p.SetRate(48000, 0, 0);
  // The lower limits are 100, 2 and 10, the upper ones 1000, 16 and 100. Zero, negative and too
  // small values end at the lower limit, and the last row lies inside and stays as it is.
  struct Case {
    int ctrlPsec, fragmentNumber, fragmentsPerSecond;
    int wantCtrl, wantNumber, wantPerSecond;
  } cases[] = {
      {0, 0, 0, 100, 2, 10},
      {-5, 1, 5, 100, 2, 10},
      {5000, 40, 1000000, 1000, 16, 100},
      {500, 6, 10, 500, 6, 10},
  };
  for (const Case& c : cases) {
    Engine.CtrlPsec = c.ctrlPsec;
    p.FragmentNumber = c.fragmentNumber;
    p.FragmentsPerSecond = c.fragmentsPerSecond;
    ASSERT_EQ(Engine.PrepareToPlay(), 1);
    EXPECT_EQ(Engine.CtrlPsec, c.wantCtrl);
    EXPECT_EQ(p.FragmentNumber, c.wantNumber);
    EXPECT_EQ(p.FragmentsPerSecond, c.wantPerSecond);
    EXPECT_GT(Engine.ControlRatio, 0);
    EXPECT_GT(p.ChunkSamples, 0);
  }
}

TEST(EngineLifecycle, FreeClearsEveryPointerIntoTheBlock) {
  InitEngineDefaults();
  Engine.MessageLevel = -1;
  // The rate is chosen before Init here, the reverse of the fixture's order, and the block must
  // still be there afterwards.
  Engine.Params.SetRate(96000, 1, 1);
  ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
  EXPECT_NE(Engine.PlayerEvent, nullptr);
  EXPECT_NE(Engine.Params.StageStart, nullptr);
  // The table has 1024 steps to a period, so 256 and 768 are the positive and negative peaks, with
  // 65536 as 1.0.
  EXPECT_EQ(SineTable[256], 65536);
  EXPECT_EQ(SineTable[768], -65536);
  EXPECT_DOUBLE_EQ(SineTableF[0], 1.0 / 131072);
  Engine.Free();
  const PlayParams& p = Engine.Params;
  EXPECT_EQ(Engine.PlayerEvent, nullptr);
  EXPECT_EQ(p.MixBlock, nullptr);
  EXPECT_EQ(p.MixStart, nullptr);
  EXPECT_EQ(p.StageStart, nullptr);
  EXPECT_EQ(p.FirTaps, nullptr);
  EXPECT_EQ(ResampleTable, nullptr);
  for (const SendSlot& s : p.SendSlots) {
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.delay, nullptr);
  }
  // Without a block nothing can be prepared for playing.
  EXPECT_EQ(Engine.PrepareToPlay(), 0);
}

}  // namespace
