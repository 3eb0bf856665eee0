// The wave view's arithmetic: zoom limits, the scaled map of wide zooms, the time scale, the
// heights of values and the envelope's rate words, and the guards of every division.
#include "programs/kestrim/wave_geometry.h"

#include <gtest/gtest.h>

namespace {

// The expected zoom is 8 px times the values shown, divided by the width: a million values at 800
// px give 8 * 1000000 / 800 = 10000. In time mode the count is rate times seconds and the sample's
// own 100 values play no part: 8 * 88200 / 800 = 882. A zero width or a zero count must give 0
// instead of a division.
TEST(WaveGeometryTest, MaxZoomShowsEightPixelsPerValueAndGuardsAHiddenView) {
  struct Case {
    const char* what;
    int width, values;
    bool timeMode;
    int rate, seconds, expected;
  } cases[] = {
      {"100 values at 800 px already show 8 px each", 800, 100, false, 0, 0, 1},
      {"a million values", 800, 1000000, false, 0, 0, 10000},
      {"time mode: 2 s at 44100", 800, 100, true, 44100, 2, 882},
      {"a hidden view", 0, 1000, false, 0, 0, 0},
      {"an empty sample", 800, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaxZoomX(c.width, c.values, c.timeMode, c.rate, c.seconds), c.expected) << c.what;
}

TEST(WaveGeometryTest, AWideZoomIsScaledSoThatTheLastValueEndsAtTheRightEdge) {
  WaveGeometry g;
  g.W = 1000;
  g.H = 200;
  const int values = 100000;
  // A zoom of 50 on 1000 px asks for 50000 px. The logical width stops at 32767, so the geometry
  // keeps the fraction 50000/32767 to map between the two.
  g.SetZoom(50, 1);
  EXPECT_EQ(g.logicalWidth, 32767);
  EXPECT_EQ(g.numerator, 50000);
  EXPECT_EQ(g.denominator, 32767);
  EXPECT_DOUBLE_EQ(g.ratio, 50000.0 / 32767);
  g.SetValuesShown(values);
  g.pos = 0;
  EXPECT_EQ(g.B(), 0);
  EXPECT_EQ(g.XOf(0), 0) << "the first value at the left edge";
  EXPECT_EQ(g.SampleFromX(0), 0);
  // pos is now 31767, so the last value has to map to about 32767, not to the 50000 it would have
  // unscaled.
  g.pos = g.logicalWidth - g.W;  // fully scrolled
  EXPECT_NEAR(g.XOf(values) - g.pos, g.W, 1) << "the last value at the right edge";
  EXPECT_NEAR(g.SampleFromX(g.pos + g.W), values, 2);
  EXPECT_NEAR(g.LastVisible(), values, 2);

  WaveGeometry plain;
  plain.W = 1000;
  plain.SetZoom(2, 1);
  plain.SetValuesShown(1000);
  EXPECT_EQ(plain.ratio, 1);
  EXPECT_EQ(plain.XOf(10), 20) << "ratio 1 is the plain map";
  // At 2 px per value, x 20 and 21 both belong to value 10; the odd pixel rounds down.
  EXPECT_EQ(plain.SampleFromX(21), 10);
}

TEST(WaveGeometryTest, DivisionsByEmptySpansGiveZero) {
  WaveGeometry g;
  g.W = 0;  // hidden
  g.SetZoom(1, 1);
  g.SetValuesShown(0);  // an empty sample
  EXPECT_EQ(g.ppv, 0);
  EXPECT_EQ(g.B(), 0);
  EXPECT_EQ(g.SampleFromX(100), 0);
  EXPECT_EQ(g.LastVisible(), 0);
  EXPECT_EQ(TimeScaleOf(g, 44100).f, 0);
  EXPECT_EQ(EnvelopeStageTime(0, 255, 0), 0) << "a stage without divisor takes no time";
  EXPECT_EQ(EnvelopeDivisor(0x3F, false, 0, 44100), 0);
}

TEST(WaveGeometryTest, TimeScaleOfOneAndAHalfSecondsHasFourteenTicksOf100ms) {
  WaveGeometry g;
  g.W = 1500;
  g.SetZoom(1, 1);
  // 1.5 s on 1500 px makes 100 ms 100 px wide. Ticks lie strictly inside the view, so 0 and 1500
  // are left out and 100 to 1400 makes 14.
  g.SetValuesShown(1.5 * 44100);
  const TimeScale s = TimeScaleOf(g, 44100);
  EXPECT_EQ(s.f, 15000);
  EXPECT_STREQ(s.label, "100ms");
  ASSERT_EQ(s.ticks.size(), 14u);
  EXPECT_EQ(s.ticks.front(), 100);
  EXPECT_EQ(s.ticks.back(), 1400);

  struct Case {
    double seconds;
    const char* label;
  } units[] = {{0.001, "100us"}, {0.01, "1ms"}, {0.1, "10ms"}, {1, "100ms"}, {3, "1s"}};
  for (const Case& c : units) {
    // A span that is an exact power of ten gets a unit a tenth of its length, so 1 s still counts
    // in 100ms.
    g.SetValuesShown(c.seconds * 44100);
    EXPECT_STREQ(TimeScaleOf(g, 44100).label, c.label) << c.seconds << " s";
  }
}

TEST(WaveGeometryTest, ValueHeightsAndEnvelopeRateWords) {
  // With 200 rows the centre line is row 200 - 100 - 1 = 99. Full scale spans all 200 rows, so
  // 0xFFFF gives -1 and a caller must expect a row outside the picture.
  const int fh = 200;
  struct Case {
    const char* what;
    int value;
    bool sixteen, unsignedData;
    int y;
  } heights[] = {
      {"16-bit unsigned 0x8000 on the centre line", 0x8000, true, true, fh - fh / 2 - 1},
      {"16-bit unsigned 0xFFFF just above the top", 0xFFFF, true, true, -1},
      {"16-bit unsigned 0 at the bottom", 0, true, true, fh - 1},
      {"16-bit signed 0 on the centre line", 0, true, false, fh - fh / 2 - 1},
      {"8-bit unsigned 128 on the centre line", 128, false, true, fh - fh / 2 - 1},
      {"8-bit signed -128 at the bottom", 0x80, false, false, fh - 1},
  };
  for (const Case& c : heights) EXPECT_EQ(SampleY(fh, c.value, c.sixteen, c.unsignedData), c.y) << c.what;

  EXPECT_EQ(EnvelopeRateWord(0xC0), 0) << "the slowest stage";
  EXPECT_EQ(EnvelopeRateWord(0x3F), 32767) << "the fastest";
  // 0 and 0xC0 differ only in the top two bits, so those bits alone slow the stage from 511 to 0.
  EXPECT_EQ(EnvelopeRateWord(0), 511);
  // A rate word of 0 still moves: S becomes 1 before the shift.
  EXPECT_GT(EnvelopeDivisor(0xC0, false, 1, 44100), 0);
  // Full travel at the fastest rate of an engine at 44100 with a control ratio of 1.
  const int64_t d = EnvelopeDivisor(0x3F, false, 1, 44100);
  // The product binds before the shift: 65534 * 32 = 2097088. Full travel is then 133693440 /
  // 2097088, cut to 63.
  EXPECT_EQ(d, 2 * 32767 << 5);
  EXPECT_EQ(EnvelopeStageTime(0, 255, d), (255ll << 19) / d);
  EXPECT_EQ(EnvelopeDivisor(0x3F, true, 1, 44100), 2 * d) << "FastDecay shifts one more";
}

}  // namespace
