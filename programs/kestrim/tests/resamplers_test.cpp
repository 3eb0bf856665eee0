// The resamplers keep a tone's frequency where they should and the low-pass has the
// response of its design.
#include "programs/kestrim/resamplers.h"

#include <cmath>
#include <cstring>

#include "programs/kestrim/tests/helpers/test_document.h"

namespace {

using S = PatchSampleHeader;
constexpr double kPi = 3.14159265358979323846;

// Makes a patch sample record, header then 16-bit values, holding a sine whose period is counted
// in values, not seconds. The data size in the header is in bytes, hence the doubling.
std::vector<uint8_t> SineRecord(uint32_t values, double period, double amplitude, uint16_t rate) {
  std::vector<uint8_t> record(S::kSize + 2 * size_t(values), 0);
  S::dataBytes.Set(record.data(), 2 * values);
  S::sampleRate.Set(record.data(), rate);
  S::modes.Set(record.data(), PatchSampleModes::Sixteen);
  for (uint32_t i = 0; i < values; ++i) {
    int16_t v = int16_t(std::lround(amplitude * std::sin(2 * kPi * i / period)));
    std::memcpy(record.data() + S::kSize + 2 * i, &v, 2);
  }
  return record;
}

std::vector<double> ValuesOf(const std::vector<uint8_t>& record) {
  std::vector<double> v(S::dataBytes.Get(record.data()) / 2);
  for (size_t i = 0; i < v.size(); ++i) {
    int16_t x;
    std::memcpy(&x, record.data() + S::kSize + 2 * i, 2);
    v[i] = x;
  }
  return v;
}

// Mean period between rising zero crossings of the middle of the signal.
double Period(const std::vector<double>& v) {
  double first = -1, last = -1;
  int crossings = 0;
  // The outer tenths are skipped because a filter running past the signal's ends distorts them.
  for (size_t i = v.size() / 10; i + 1 < v.size() * 9 / 10; ++i) {
    if (v[i] < 0 && v[i + 1] >= 0) {
      // Interpolates the crossing linearly: values -1 and 3 put it at i + 0.25. Whole indexes
      // would be too coarse for the 0.2 % tolerance on short periods.
      double at = i + v[i] / (v[i] - v[i + 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // n crossings enclose n - 1 periods. Fewer than two give 0, which fails the comparison instead
  // of dividing by zero.
  return crossings > 1 ? (last - first) / (crossings - 1) : 0;
}

// Uses the middle half, again away from the ends. A sine of amplitude A gives about A / √2; fewer
// than two values would leave nothing to average.
double RmsOfMiddle(const std::vector<double>& v) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = v.size() / 4; i < v.size() * 3 / 4; ++i, ++n) sum += v[i] * v[i];
  return std::sqrt(sum / double(n));
}

TEST(Resamplers, RateChangesAndPitchShiftsKeepOrMoveTheTone) {
  const uint32_t v = 20000;
  const double period = 100;
  // The constant is ln 2 / 12, so twelve semitones come to a factor of 2.
  const double semitone12 = std::exp(12 * 0.05776226504666211);
  struct Case {
    const char* what;
    bool sinc;
    // The two kinds move the count in opposite directions. Doubling the rate gives 40000 values
    // with period 200, still 220.5 Hz at 44100; a sinc factor of 2 gives 10000 values with period
    // 50 at the unchanged 22050, an octave higher.
    double ratio;  // new rate / old for the cubic; the factor k for the sinc
    uint64_t values;
    double period;
  } cases[] = {
      {"cubic to twice the rate", false, 2.0, 40000, 200},
      {"cubic to half the rate", false, 0.5, 10000, 50},
      {"sinc up 12 semitones", true, semitone12, 10000, 50},
      {"sinc down 12 semitones", true, 1 / semitone12, 40000, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> source = SineRecord(v, period, 20000, 22050);
    std::vector<uint8_t> target(S::kSize + 2 * c.values + 2);
    if (c.sinc) {
      ASSERT_TRUE(ResampleSinc(target.data(), source.data(), 85, 512, 1.0, 512 * c.ratio, false));
      EXPECT_EQ(S::sampleRate.Get(target.data()), 22050);
    } else {
      ASSERT_TRUE(ResampleCubic(target.data(), source.data(), uint32_t(22050 * c.ratio), false));
      EXPECT_EQ(S::sampleRate.Get(target.data()), uint32_t(22050 * c.ratio));
    }
    std::vector<double> out = ValuesOf(target);
    ASSERT_EQ(out.size(), c.values);
    EXPECT_NEAR(Period(out), c.period, c.period * 0.002);
    EXPECT_NEAR(RmsOfMiddle(out), 20000 / std::sqrt(2.0), 20000 * 0.02) << "the level stays";
  }
}

TEST(Resamplers, CubicAtTheSameRateCopiesAndLoopPointsScale) {
  std::vector<uint8_t> source = SineRecord(1000, 50, 1000, 22050);
  S::loopStart.Set(source.data(), 100);
  S::loopEnd.Set(source.data(), 1000);
  // The low nibble belongs to the loop start, the high one to the end.
  S::loopFractions.Set(source.data(), 0x84);  // start 4/16, end 8/16
  std::vector<uint8_t> same(source.size());
  ASSERT_TRUE(ResampleCubic(same.data(), source.data(), 22050, false));
  // At an equal rate the whole record must match, header and loop fractions included, not just the
  // tone.
  EXPECT_EQ(same, source);
  std::vector<uint8_t> doubled(S::kSize + 4000);
  ASSERT_TRUE(ResampleCubic(doubled.data(), source.data(), 44100, false));
  // (4 × 2 / 16 + 100) × 2 = 201: byte 200 and one byte more, 8/16 of a value; the end's
  // (8 × 2 / 16 + 1000) × 2 = 2002 falls on a value.
  EXPECT_EQ(S::loopStart.Get(doubled.data()), 200u);
  EXPECT_EQ(S::loopEnd.Get(doubled.data()), 2002u);
  EXPECT_EQ(S::loopFractions.Get(doubled.data()), 0x08);
  std::vector<uint8_t> zeroRate = source;
  S::sampleRate.Set(zeroRate.data(), 0);
  EXPECT_FALSE(ResampleCubic(doubled.data(), zeroRate.data(), 44100, false));
  // An unusable ratio comes back as a count above the limit, so one size comparison catches it
  // along with results that are really too long.
  EXPECT_GT(CubicValueCount(100, std::nan("")), kPatchMaxSampleValues);
  EXPECT_GT(SincValueCount(100, 512, 0.0), kPatchMaxSampleValues);
}

TEST(Resamplers, LowPassResponseAt8000HzOf44100) {
  const double c = 8000.0 / 44100.0;  // the design's edge lies at half of it, 4000 Hz
  struct Case {
    double hz;
    // The -6 dB at the edge means half the amplitude. The lower bound of -200 also rejects an
    // output of all zeros, whose level is minus infinity.
    double lowDb, highDb;
  } cases[] = {
      {500, -0.3, 0.3},   {1000, -0.3, 0.3}, {2000, -0.3, 0.3}, {3000, -0.3, 0.3},  {3150, -0.3, 0.3},
      {4000, -6.3, -5.7}, {5000, -200, -43}, {6000, -200, -43}, {10000, -200, -43}, {20000, -200, -43},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> source = SineRecord(16384, 44100 / k.hz, 30000, 44100);
    std::vector<uint8_t> target(source.size());
    // With equal steps of 1 the length stays the same, so the target can be as large as the source
    // and only the filter acts.
    ASSERT_TRUE(ResampleSinc(target.data(), source.data(), 90, 1, c, 1, false));
    // Measuring the source over the same window, instead of assuming 30000 / √2, cancels the error
    // of a window that cuts through a period.
    const double db = 20 * std::log10(RmsOfMiddle(ValuesOf(target)) / RmsOfMiddle(ValuesOf(source)));
    EXPECT_GE(db, k.lowDb) << k.hz << " Hz";
    EXPECT_LE(db, k.highDb) << k.hz << " Hz";
  }
}

}  // namespace
