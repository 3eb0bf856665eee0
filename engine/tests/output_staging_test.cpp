// Decimation and staging toward the output mode, and the PCM conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/pcm_convert.h"
#include "engine/output/play_mode.h"
#include "engine/tests/helpers/mix_setup.h"

namespace {

TEST(PcmConvert, Boundaries) {
  struct Case {
    int32_t x;
    int16_t pcm16;
    int32_t pcm24;
    uint8_t pcm8;
  };
  const Case cases[] = {
      {0, 0, 0, 0x80},
      {0x10000000, 32767, 0x7FFFFF, 0xFF},
      {0x0FFFFFFF, 32767, 0x7FFFFF, 0xFF},
      {-0x10000000, -32768, -0x800000, 0x00},
      {-0x10000001, -32768, -0x800000, 0x00},
      {INT32_MAX, 32767, 0x7FFFFF, 0xFF},
      {INT32_MIN, -32768, -0x800000, 0x00},
      {8192, 1, 256, 0x80},
      {-1, -1, -1, 0x7F},
      {0x00200000, 256, 0x10000, 0x81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x));
    int16_t s16 = 0;
    MixToPcm16(&s16, &c.x, 1);
    EXPECT_EQ(s16, c.pcm16);
    uint8_t s24[3] = {};
    MixToPcm24(s24, &c.x, 1);
    EXPECT_EQ(s24[0], uint8_t(c.pcm24));
    EXPECT_EQ(s24[1], uint8_t(c.pcm24 >> 8));
    EXPECT_EQ(s24[2], uint8_t(c.pcm24 >> 16));
    uint8_t s8 = 0;
    MixToPcm8(&s8, &c.x, 1);
    EXPECT_EQ(s8, c.pcm8);
  }
}

TEST(PcmConvert, InPlaceGivesTheSameBytes) {
  std::mt19937 rng(5);
  std::vector<int32_t> mix(1001);
  for (auto& x : mix) x = int32_t(rng()) >> int(rng() % 8);
  std::vector<uint8_t> b8(mix.size()), b24(3 * mix.size());
  std::vector<int16_t> b16(mix.size());
  MixToPcm8(b8.data(), mix.data(), int(mix.size()));
  MixToPcm16(b16.data(), mix.data(), int(mix.size()));
  MixToPcm24(b24.data(), mix.data(), int(mix.size()));
  // The unrolled routines against the plain rules, value by value.
  for (size_t i = 0; i < mix.size(); ++i) {
    const int32_t x = mix[i];
    ASSERT_EQ(b8[i], uint8_t(std::clamp(x >> 21, -128, 127) ^ 0x80)) << i;
    ASSERT_EQ(b16[i], x < -0x10000000 ? -32768 : x >= 0x10000000 ? 32767 : x >> 13) << i;
    const int32_t v = x < -0x10000000 ? -0x800000 : x >= 0x10000000 ? 0x7FFFFF : x >> 5;
    ASSERT_EQ(b24[3 * i] | b24[3 * i + 1] << 8 | b24[3 * i + 2] << 16, v & 0xFFFFFF) << i;
  }
  {
    std::vector<int32_t> place = mix;
    MixToPcm8(reinterpret_cast<uint8_t*>(place.data()), place.data(), int(place.size()));
    EXPECT_EQ(0, std::memcmp(place.data(), b8.data(), b8.size()));
  }
  {
    std::vector<int32_t> place = mix;
    MixToPcm16(reinterpret_cast<int16_t*>(place.data()), place.data(), int(place.size()));
    EXPECT_EQ(0, std::memcmp(place.data(), b16.data(), 2 * b16.size()));
  }
  {
    std::vector<int32_t> place = mix;
    MixToPcm24(reinterpret_cast<uint8_t*>(place.data()), place.data(), int(place.size()));
    EXPECT_EQ(0, std::memcmp(place.data(), b24.data(), b24.size()));
  }
}

class CaptureMode : public CPlayMode {
 public:
  CaptureMode() : CPlayMode("capture", nullptr) {}
  int Open(const PlayParams*) override { return 0; }
  void Close() override {}
  void Write(const int32_t* mix, int frames) override {
    writes.emplace_back(mix, mix + (frames << Engine.Params.ChannelShift));
    sources.push_back(mix);
  }
  std::vector<std::vector<int32_t>> writes;
  std::vector<const int32_t*> sources;
};

class StagingTest : public ::testing::Test {
 protected:
  void SetUp() override { CurrentPlayMode = &mode_; }
  void TearDown() override {
    CurrentPlayMode = nullptr;
    TearDownMixing();
  }
  // Fills one chunk of the mix buffer and stages it, restarting the staging after a
  // whole fragment as the compute loop does.
  void Chunk(const std::vector<int32_t>& values) {
    PlayParams& p = Engine.Params;
    std::copy(values.begin(), values.end(), p.MixStart);
    Engine.StageOutput(p.ChunkSamples);
    if (p.StageStart && p.StagedSamples >= p.FragmentSamples) {
      p.StageWrite = p.StageStart;
      p.StagedSamples = 0;
    }
  }
  std::vector<int32_t> Constant(int32_t v) {
    return std::vector<int32_t>(size_t(Engine.Params.ChunkSamples) * 2, v);
  }
  // The output runs the limiter's look-ahead (1.5 ms) behind the staging.
  static size_t DelayValues() {
    const PlayParams& p = Engine.Params;
    return size_t(std::clamp(p.PlayRate * 3 / 2000, 1, 1024)) << p.ChannelShift;
  }
  // Everything written so far, without the silence of the delay ahead of the stream:
  // value i is the i-th value staged.
  std::vector<int32_t> Written() const {
    std::vector<int32_t> all;
    for (const auto& w : mode_.writes) all.insert(all.end(), w.begin(), w.end());
    const size_t delay = std::min(DelayValues(), all.size());
    EXPECT_TRUE(std::all_of(all.begin(), all.begin() + ptrdiff_t(delay), [](int32_t v) { return v == 0; }));
    all.erase(all.begin(), all.begin() + ptrdiff_t(delay));
    return all;
  }
  CaptureMode mode_;
};

TEST_F(StagingTest, OversampledChunksGatherIntoWholeFragments) {
  ASSERT_TRUE(SetUpMixing({44100, true, false, true}));
  PlayParams& p = Engine.Params;
  ASSERT_EQ(p.OverSampleShift, 2);
  ASSERT_EQ(p.ChunkSamples, 4408);
  ASSERT_EQ(p.FragmentSamples, 4408);
  for (int chunk = 0; chunk < 4; ++chunk) {
    EXPECT_TRUE(mode_.writes.empty()) << chunk;
    Chunk(Constant(32 * 1000));
    if (chunk < 3) {
      EXPECT_EQ(p.StagedSamples, 1102 * (chunk + 1));
    }
  }
  ASSERT_EQ(mode_.writes.size(), 1u);
  EXPECT_EQ(mode_.writes[0].size(), 2u * 4408);
  EXPECT_EQ(mode_.sources[0], p.StageStart);
  // The table filter of shift 2 (15, 11, 5, 1 on values >> 5) keeps a constant.
  for (int32_t v : Written()) ASSERT_EQ(v, 32000);
}

TEST_F(StagingTest, TableFiltersKeepAConstant) {
  // Shift 1 at half the top mix rate, 3 at 22.05 kHz, 4 at 8 kHz; each filter's taps sum
  // to 2^(s + 3).
  struct Case {
    int rate, shift;
  };
  for (const Case& c : {Case{velmo::Build::kMaxMixRate / 2, 1}, Case{22050, 3}, Case{8000, 4}}) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(SetUpMixing({c.rate, true, false, true}));
    ASSERT_EQ(Engine.Params.OverSampleShift, c.shift);
    mode_.writes.clear();
    const int32_t v = 1 << 20;
    for (int i = 0; i < 16 && mode_.writes.empty(); ++i) Chunk(Constant(v));
    ASSERT_FALSE(mode_.writes.empty());
    for (int32_t x : Written()) ASSERT_EQ(x, v);
  }
}

TEST_F(StagingTest, TableFiltersWeighEachFrameOfAGroupByItsCoefficient) {
  // Output frame j weighs input frames d*j ... d*j + d - 1 by the coefficients in order.
  // Each group holds one impulse, at a different place in each group, and the right
  // side runs the places backwards, so every coefficient is seen at its own index.
  struct Case {
    int rate, shift;
    std::vector<int> coefficients;
  };
  const Case cases[] = {
      {velmo::Build::kMaxMixRate / 2, 1, {13, 3}},
      {44100, 2, {15, 11, 5, 1}},
      {22050, 3, {16, 16, 13, 10, 6, 3, 1, -1}},
      {8000, 4, {17, 17, 16, 15, 14, 12, 11, 9, 7, 5, 3, 2, 1, 1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    ASSERT_TRUE(SetUpMixing({c.rate, true, false, true}));
    PlayParams& p = Engine.Params;
    ASSERT_EQ(p.OverSampleShift, c.shift);
    ASSERT_EQ(p.FirTaps, nullptr);
    mode_.writes.clear();
    const int d = 1 << c.shift;
    const int32_t impulse = 1 << 24;
    std::vector<int32_t> in(size_t(p.ChunkSamples) * 2, 0);
    for (int j = 0; j < p.ChunkSamples / d; ++j) {
      in[size_t(2 * (d * j + j % d))] = impulse;
      in[size_t(2 * (d * j + d - 1 - j % d) + 1)] = -impulse;
    }
    const int before = p.StagedSamples;
    Chunk(in);
    const int32_t* out = p.StageStart + 2 * before;  // staged whether written yet or not
    for (int j = 0; j < p.ChunkSamples / d; ++j) {
      ASSERT_EQ(out[2 * j], (impulse >> (c.shift + 3)) * c.coefficients[size_t(j % d)]) << j;
      ASSERT_EQ(out[2 * j + 1], (-impulse >> (c.shift + 3)) * c.coefficients[size_t(d - 1 - j % d)]) << j;
    }
  }
}

TEST_F(StagingTest, FirDecimationReadsAcrossChunks) {
  ASSERT_TRUE(SetUpMixing({velmo::Build::kMaxBaseRate, true, true, true}));
  PlayParams& p = Engine.Params;
  ASSERT_NE(p.FirTaps, nullptr);
  ASSERT_EQ(p.OverSampleShift, 2);
  const int chunk = p.ChunkSamples, out = chunk / 4;
  std::mt19937 rng(1);
  std::vector<int32_t> all(62, 0);  // the history starts silent
  std::vector<int32_t> staged;
  for (int c = 0; c < 2; ++c) {
    std::vector<int32_t> in(2 * size_t(chunk));
    for (auto& x : in) x = int32_t(rng() % 200001) - 100000;
    all.insert(all.end(), in.begin(), in.end());
    const int before = p.StagedSamples;
    Chunk(in);
    staged.insert(staged.end(), p.StageStart + 2 * before, p.StageStart + 2 * (before + out));
  }
  // Output frame j of a chunk sums the 31 frames before input frame 4j.
  for (int j = 0; j < 2 * out; ++j) {
    for (int c = 0; c < 2; ++c) {
      double sum = 0;
      for (int k = 0; k < 31; ++k) sum += p.FirTaps[k] * all[size_t(2 * (4 * j + k) + c)];
      ASSERT_EQ(staged[size_t(2 * j + c)], int32_t(sum)) << j;
    }
  }
}

TEST_F(StagingTest, HighRateWithoutOversamplingCopiesIntoTheStage) {
  ASSERT_TRUE(SetUpMixing({2 * velmo::Build::kMaxBaseRate, false, false, true}));
  PlayParams& p = Engine.Params;
  ASSERT_EQ(p.Halvings, 1);
  ASSERT_NE(p.StageStart, nullptr);
  ASSERT_EQ(p.FragmentSamples, 2 * p.ChunkSamples);
  std::vector<int32_t> a = Constant(7), b = Constant(-9);
  Chunk(a);
  EXPECT_TRUE(mode_.writes.empty());
  Chunk(b);
  ASSERT_EQ(mode_.writes.size(), 1u);
  EXPECT_EQ(mode_.writes[0].size(), a.size() + b.size());
  a.insert(a.end(), b.begin(), b.end());
  a.resize(a.size() - DelayValues());
  EXPECT_EQ(Written(), a);
}

TEST_F(StagingTest, FlushWritesWhatIsStaged) {
  ASSERT_TRUE(SetUpMixing({2 * velmo::Build::kMaxBaseRate, false, false, true}));
  Chunk(Constant(3));
  Engine.StageOutput(-1);
  ASSERT_EQ(mode_.writes.size(), 1u);
  EXPECT_EQ(mode_.writes[0].size(), 2u * size_t(Engine.Params.ChunkSamples));

  // Without a staging buffer the frames go straight from the mix buffer.
  ASSERT_TRUE(SetUpMixing({velmo::Build::kMaxBaseRate, false, false, true}));
  PlayParams& p = Engine.Params;
  ASSERT_EQ(p.StageStart, nullptr);
  mode_.writes.clear();
  mode_.sources.clear();
  Engine.StageOutput(p.ChunkSamples);
  p.MixedSamples = 123;
  Engine.StageOutput(-1);
  ASSERT_EQ(mode_.writes.size(), 2u);
  EXPECT_EQ(mode_.writes[0].size(), 2u * size_t(p.ChunkSamples));
  EXPECT_EQ(mode_.writes[1].size(), 2u * 123);
  EXPECT_EQ(mode_.sources[0], p.MixStart);
}

TEST_F(StagingTest, ResetEmptiesStagingHistoryAndSlots) {
  ASSERT_TRUE(SetUpMixing({velmo::Build::kMaxBaseRate, true, true, true}));
  PlayParams& p = Engine.Params;
  Chunk(Constant(1 << 24));
  p.MixWrite = p.MixStart + 100;
  p.MixedSamples = 50;
  p.SendSlots[3].age = 2;
  p.SendSlots[3].key[1] = 64;
  p.ActiveSlots = 1;
  ASSERT_NE(p.MixStart[-1], 0);  // the history holds the chunk's end
  p.ResetStaging();
  EXPECT_EQ(p.MixWrite, p.MixStart);
  EXPECT_EQ(p.MixedSamples, 0);
  EXPECT_EQ(p.StageWrite, p.StageStart);
  EXPECT_EQ(p.StagedSamples, 0);
  EXPECT_EQ(p.ActiveSlots, 0);
  EXPECT_EQ(p.SendSlots[3].age, 0);
  EXPECT_EQ(p.SendSlots[3].key[1], 0);
  for (int32_t* w = p.MixBlock; w < p.MixStart; ++w) ASSERT_EQ(*w, 0);
}

TEST_F(StagingTest, FirDecimationSaturatesSumsBeyond32Bits) {
  ASSERT_TRUE(SetUpMixing({velmo::Build::kMaxBaseRate, true, true, true}));
  PlayParams& p = Engine.Params;
  double magnitude = 0;
  for (int k = 0; k < 31; ++k) magnitude += std::fabs(p.FirTaps[k]);
  ASSERT_GT(magnitude * INT32_MAX, 2147483648.0);
  // Full-scale 32-bit values with the signs of the taps under output frame 100: left
  // adds up beyond the largest int32, right below the smallest.
  std::vector<int32_t> in(2 * size_t(p.ChunkSamples), 0);
  for (int k = 0; k < 31; ++k) {
    const int32_t v = p.FirTaps[k] < 0 ? -INT32_MAX : INT32_MAX;
    in[size_t(2 * (400 - 31 + k))] = v;
    in[size_t(2 * (400 - 31 + k) + 1)] = -v;
  }
  Chunk(in);
  ASSERT_TRUE(mode_.writes.empty());
  EXPECT_EQ(p.StageStart[200], INT32_MAX);
  EXPECT_EQ(p.StageStart[201], INT32_MIN);
}

// The gain of the left side (output over input where the input is loud enough to tell)
// at 44.1 kHz moves per frame by no more than a fall into a peak over the look-ahead
// (1.5 ms) and the recovery allow, never in a step as a clamp would. The last gain seen.
double SmoothGain(const std::vector<int32_t>& in, const std::vector<int32_t>& out) {
  const double perFrame = 1.0 / (44100 * 3 / 2000) + 1.0 / (44100 / 20) + 1e-6;
  double lastGain = 1.0;
  size_t lastFrame = 0;
  for (size_t i = 0; i < out.size() && i < in.size(); i += 2) {
    if (std::abs(in[i]) < (1 << 28) / 4) continue;
    const double gain = double(out[i]) / in[i];
    EXPECT_LE(std::fabs(gain - lastGain), double(i / 2 - lastFrame) * perFrame) << "frame " << i / 2;
    if (std::fabs(gain - lastGain) > double(i / 2 - lastFrame) * perFrame) break;
    lastGain = gain;
    lastFrame = i / 2;
  }
  return lastGain;
}

// A mix that passes full scale is brought under it by a gain that moves smoothly; a mix
// below it is written as it is (one look-ahead later).
TEST_F(StagingTest, PeaksBeyondFullScaleAreLimitedAndQuieterMixesPassUnchanged) {
  ASSERT_TRUE(SetUpMixing({44100, false, false, true}));
  PlayParams& p = Engine.Params;
  const double fullScale = 268435456.0;
  for (const double peak : {0.89, 1.6}) {
    SCOPED_TRACE(peak);
    p.ResetStaging();
    mode_.writes.clear();
    std::vector<int32_t> in;
    for (int chunk = 0; chunk < 3; ++chunk) {
      std::vector<int32_t> values(2 * size_t(p.ChunkSamples));
      for (int i = 0; i < p.ChunkSamples; ++i) {
        const int t = chunk * p.ChunkSamples + i;
        // Rising from half the peak to the peak over the first chunk, then steady.
        const double level = peak * std::min(1.0, 0.5 + 0.5 * t / p.ChunkSamples);
        const double x = level * fullScale * std::sin(t * 0.0627);
        values[size_t(2 * i)] = int32_t(x);
        values[size_t(2 * i + 1)] = int32_t(-0.7 * x);
      }
      in.insert(in.end(), values.begin(), values.end());
      Chunk(values);
    }
    const std::vector<int32_t> out = Written();
    ASSERT_EQ(out.size(), in.size() - DelayValues());
    if (peak < 1) {
      EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
      continue;
    }
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_LE(std::abs(int64_t(out[i])), int64_t(32766) << 13) << i;  // one 16-bit step inside
    EXPECT_LT(SmoothGain(in, out), 0.7);                                // acting, near 1 / peak
  }
}

// A peak 6 dB over full scale 10 frames after the start of a write: the gain has already
// fallen into it during the write before, so it moves smoothly across the boundary, the
// peak keeps its shape (no two neighbours over the ceiling come out equal), and the
// ceiling lies one step inside full scale on both sides at every sample width.
TEST_F(StagingTest, PeakJustAfterABlockBoundaryIsLimitedSmoothlyWithinASymmetricCeiling) {
  struct Case {
    int width;        // encoding width code
    int64_t largest;  // sample value the ceiling gives on either side
    int shift;        // of a mix value to a sample value
  };
  const Case cases[] = {{0, 126, 21}, {1, 32766, 13}, {2, 0x7FFFFE, 5}};
  const double fullScale = 268435456.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_TRUE(SetUpMixing({44100, false, false, true}));
    PlayParams& p = Engine.Params;
    p.Encoding = MakeEncoding(1, c.width);
    p.ResetStaging();
    mode_.writes.clear();
    // A tone at half full scale; a sharp trough at the start of the second write and a
    // crest at the start of the fourth, both reaching twice full scale.
    std::vector<int32_t> in;
    for (int chunk = 0; chunk < 5; ++chunk) {
      std::vector<int32_t> values(2 * size_t(p.ChunkSamples));
      for (int i = 0; i < p.ChunkSamples; ++i) {
        const int t = chunk * p.ChunkSamples + i;
        double x = 0.5 * std::sin(t * 0.0627);
        for (const int at : {p.ChunkSamples + 10, 3 * p.ChunkSamples + 10}) {
          const double toward = at == p.ChunkSamples + 10 ? -2.0 : 2.0;
          const double atPeak = 0.5 * std::sin(at * 0.0627);
          x += (toward - atPeak) * std::exp(-(t - at) * (t - at) / 8.0);
        }
        values[size_t(2 * i)] = values[size_t(2 * i + 1)] = int32_t(x * fullScale);
      }
      in.insert(in.end(), values.begin(), values.end());
      Chunk(values);
    }
    const std::vector<int32_t> out = Written();
    ASSERT_EQ(out.size(), in.size() - DelayValues());

    const int64_t ceiling = c.largest << c.shift;
    SmoothGain(in, out);
    int64_t lowest = 0, highest = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
      const int64_t v = int64_t(out[i]) >> c.shift;  // the conversion of every width
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
      if (std::abs(int64_t(in[i])) > ceiling && i >= 2 && i + 2 < out.size()) {
        EXPECT_NE(v, int64_t(out[i - 2]) >> c.shift) << "flat at frame " << i / 2;
        EXPECT_NE(v, int64_t(out[i + 2]) >> c.shift) << "flat at frame " << i / 2;
      }
    }
    EXPECT_GE(lowest, -c.largest);
    EXPECT_LE(highest, c.largest);
    EXPECT_LE(lowest, -c.largest + 1) << "the trough is limited, not lowered";
    EXPECT_GE(highest, c.largest - 1) << "the crest is limited, not lowered";
  }
}

}  // namespace
