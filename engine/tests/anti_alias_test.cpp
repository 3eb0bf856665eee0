// The anti-alias filter applied to samples at load: when it runs, its cutoff, and that a
// result which would clip is scaled down instead of wrapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/dsp/lowpass.h"
#include "engine/instruments/instrument.h"

namespace {

// A sample owning a copy of the given values (with room for the guard value).
struct OwnedSample {
  InstrumentSample s{};
  explicit OwnedSample(const std::vector<int16_t>& values) {
    s.data = static_cast<int16_t*>(MemAlloc((values.size() + 1) * sizeof(int16_t)));
    std::memcpy(s.data, values.data(), values.size() * sizeof(int16_t));
    s.data[values.size()] = 0;
    s.length = uint32_t(values.size()) << 12;
  }
  ~OwnedSample() { MemFree(s.data); }
};

std::vector<int16_t> Alternating(int n, int level) {
  std::vector<int16_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = int16_t(i % 2 ? -level : level);
  return v;
}

TEST(AntiAlias, RunsOnlyWhenTheSampleCarriesMoreThanTheOutput) {
  struct Case {
    const char* what;
    int note;
    uint32_t sampleRate, root, low;
    int outputRate;
    bool filtered;
  };
  const Case cases[] = {
      {"root at its low frequency", 0, 44100, 261626, 261626, 48000, false},
      {"plays far below its root", 0, 65535, 100000, 500000, 48000, true},
      {"low frequency between root and four roots", 0, 65535, 100000, 300000, 44100, true},
      {"fixed-note drum at 96 kHz", 36, 96000, 261626, 8176, 48000, true},
      {"fixed-note drum at 44.1 kHz", 36, 44100, 261626, 8176, 48000, false},
  };
  for (const Case& c : cases) {
    OwnedSample o(Alternating(64, 10000));
    o.s.note = c.note, o.s.sampleRate = c.sampleRate, o.s.rootFrequency = c.root, o.s.lowFrequency = c.low;
    const int16_t* before = o.s.data;
    ASSERT_EQ(o.s.AntiAlias(c.outputRate), 1);
    EXPECT_EQ(o.s.data != before, c.filtered) << c.what;
    EXPECT_EQ(o.s.data[32] != 10000, c.filtered) << c.what;
  }
}

TEST(AntiAlias, DrumAt96kHzIsFilteredWithCutoff0625) {
  std::vector<int16_t> v(200);
  for (int i = 0; i < 200; ++i) v[i] = int16_t((i * 7919) % 20001 - 10000);
  OwnedSample o(v);
  o.s.note = 36, o.s.sampleRate = 96000;
  ASSERT_EQ(o.s.AntiAlias(48000), 1);
  int16_t taps[21];
  DesignAntiAliasTaps(taps, 0.625);
  for (int j : {10, 100, 189}) {
    int64_t sum = 0;
    for (int k = 0; k < 21; ++k) sum += int64_t(taps[k]) * v[j - 10 + k];
    EXPECT_EQ(o.s.data[j], sum >> 14) << j;
  }
  // Edges repeat the first and last values.
  int64_t first = 0;
  for (int k = 0; k < 21; ++k) first += int64_t(taps[k]) * v[std::max(0, k - 10)];
  EXPECT_EQ(o.s.data[0], first >> 14);

  // The top of the band is removed, the bottom kept.
  OwnedSample nyquist(Alternating(200, 10000));
  nyquist.s.note = 36, nyquist.s.sampleRate = 96000;
  nyquist.s.AntiAlias(48000);
  EXPECT_LT(std::abs(nyquist.s.data[100]), 500);
  OwnedSample dc(std::vector<int16_t>(200, 10000));
  dc.s.note = 36, dc.s.sampleRate = 96000;
  dc.s.AntiAlias(48000);
  EXPECT_NEAR(dc.s.data[100], 10000, 200);
}

TEST(AntiAlias, ResultThatWouldClipIsScaledNotWrapped) {
  std::vector<int16_t> step(400, -32768);
  std::fill(step.begin() + 200, step.end(), 32767);
  OwnedSample o(step);
  o.s.note = 36, o.s.sampleRate = 96000;
  ASSERT_EQ(o.s.AntiAlias(48000), 1);
  int peak = 0;
  for (int i = 200; i < 400; ++i) {
    EXPECT_GT(o.s.data[i], 0) << i;  // no wrap into negative values after the edge
    peak = std::max(peak, int(o.s.data[i]));
  }
  EXPECT_GE(peak, 32700);
  // The whole result was scaled, so the plateau no longer sits at full scale.
  EXPECT_LT(o.s.data[350], 32767 - 100);
  EXPECT_GT(o.s.data[350], 25000);
}

}  // namespace
