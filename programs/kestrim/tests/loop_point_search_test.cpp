// The loop search on synthetic waves: loops of whole periods to a sixteenth of a value, for
// periods that are and are not whole numbers of values; points at the very ends of the data
// read nothing outside it (this test runs under AddressSanitizer); a sample too short for a
// candidate and a cancelled search leave the points alone.
#include "programs/kestrim/loop_point_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

std::vector<int32_t> Sine(double period, int count) {
  std::vector<int32_t> v(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k)
    v[size_t(k)] = int32_t(std::lround(12000 * std::sin(2 * std::numbers::pi * k / period)));
  return v;
}

// The 16-bit form of the values, as a sample's data holds them.
std::vector<uint8_t> Bytes16(const std::vector<int32_t>& values) {
  std::vector<uint8_t> bytes;
  for (int32_t x : values) {
    bytes.push_back(uint8_t(x & 0xFF));
    bytes.push_back(uint8_t((x >> 8) & 0xFF));
  }
  return bytes;
}

// How far the loop's length (in values) lies from a whole number of periods.
double OffWholePeriods(const LoopSearchPoints& p, int c, double period) {
  const double length = (p.end - p.start) / c;
  return std::abs(length - std::round(length / period) * period);
}

TEST(LoopPointSearchTest, TheComparisonsCountInterpolatedValues) {
  const LoopSearchValues v({0, 16, 32, 0, 20, 40, -40});
  EXPECT_EQ(WindowDifference(v, 0, 3, 3, 1000), 0 + 4 + 8);
  // 16 × (value 0.5 of the first run against value 3.25 of the second) and so on.
  EXPECT_EQ(FractionalWindowDifference(v, 0, 8, 3, 4, 1, 1000), std::abs(16 * 8 - (16 * 0 + 4 * 20)));
  // A sum that reaches its limit stops there.
  EXPECT_EQ(FractionalWindowDifference(v, 1, 0, 4, 0, 3, 60), 64);
  EXPECT_TRUE(SlopesAgree(v, 0, 3));
  EXPECT_TRUE(SlopesAgree(v, 2, 2));
  EXPECT_FALSE(SlopesAgree(v, 1, 5));  // up against down
  EXPECT_FALSE(SlopesAgree(v, 2, 4));  // down against up
}

TEST(LoopPointSearchTest, FindsLoopsOfWholePeriods) {
  struct Case {
    double period;
    LoopSearchKind kind;
    int c;
  } cases[] = {
      {100, LoopSearchKind::FromStart, 2},     {100, LoopSearchKind::FromBefore, 2},
      {100.25, LoopSearchKind::FromStart, 2},  {100.25, LoopSearchKind::FromBefore, 2},
      {100.25, LoopSearchKind::RefineOnly, 2}, {100, LoopSearchKind::FromStart, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.period << " kind " << int(t.kind) << " c " << t.c);
    const std::vector<int32_t> wave = Sine(t.period, 2000);
    std::vector<int32_t> small = wave;
    if (t.c == 1)
      for (int32_t& x : small) x /= 100;  // 8-bit range
    const LoopSearchValues v =
        t.c == 2 ? LoopSearchValues(Bytes16(wave).data(), 4000, 0x01) : LoopSearchValues(small);
    // A loop some values off four periods.
    LoopSearchPoints p{1000.0 * t.c, (1000 + 4 * t.period + 7.3) * t.c, 0, 0};
    if (t.kind == LoopSearchKind::RefineOnly) p.end = (1000 + 4 * t.period + 0.4) * t.c;
    ASSERT_EQ(LoopPointSearch(v, t.c, t.kind, p), LoopSearchResult::Found);
    EXPECT_LE(OffWholePeriods(p, t.c, t.period), 1.0 / 16 + 1e-9) << p.start << " " << p.end;
    EXPECT_GE(p.end - p.start, 3 * t.period * t.c);
    EXPECT_EQ(p.start, std::floor(p.start / t.c) * t.c + p.startFraction * 0.0625 * t.c);
    EXPECT_EQ(p.end, std::floor(p.end / t.c) * t.c + p.endFraction * 0.0625 * t.c);
    EXPECT_LT(p.end / t.c, 2000);
  }
}

TEST(LoopPointSearchTest, PointsAtTheEndsOfTheDataReadOnlyInsideIt) {
  // Exactly as long as the data, so a read past the seam's continuation is a heap overflow.
  const std::vector<uint8_t> bytes = Bytes16(Sine(100, 1000));
  const LoopSearchValues v(bytes.data(), bytes.size(), 0x01);
  struct Case {
    const char* name;
    LoopSearchPoints p;
  } cases[] = {
      {"end on the last value", {2 * 598.0, 2 * 999 + 15 * 0.125, 0, 15}},
      {"start within the first values", {2 * 3.0, 2 * 203.0, 0, 0}},
      {"start on value 0", {0, 2 * 100.0, 0, 0}},
      {"both at the ends", {0, 2 * 999.0, 0, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    for (LoopSearchKind kind :
         {LoopSearchKind::RefineOnly, LoopSearchKind::FromStart, LoopSearchKind::FromBefore}) {
      LoopSearchPoints p = t.p;
      const LoopSearchResult r = LoopPointSearch(v, 2, kind, p);
      if (r != LoopSearchResult::Found) continue;
      EXPECT_GE(p.start, 0);
      EXPECT_LE(p.start, p.end);
      EXPECT_LT(p.end, 2000);
    }
  }
}

TEST(LoopPointSearchTest, NoCandidateOrACancelLeavesThePoints) {
  const LoopSearchPoints opening{2 * 5.0, 2 * 10.0 + 0.5, 0, 4};
  const std::vector<uint8_t> bytes = Bytes16(Sine(7, 15));
  const LoopSearchValues shortOne(bytes.data(), bytes.size(), 0x01);
  for (LoopSearchKind kind : {LoopSearchKind::FromStart, LoopSearchKind::FromBefore}) {
    LoopSearchPoints p = opening;
    EXPECT_EQ(LoopPointSearch(shortOne, 2, kind, p), LoopSearchResult::NotFound);
    EXPECT_EQ(p.start, opening.start);
    EXPECT_EQ(p.end, opening.end);
    EXPECT_EQ(p.endFraction, 4);
  }
  // A period that never repeats in whole values, so no pair scores 0 and ends the search early.
  const LoopSearchValues wave(Sine(97.13, 5000));
  LoopSearchPoints p = opening;
  int asked = 0;
  EXPECT_EQ(LoopPointSearch(wave, 2, LoopSearchKind::FromStart, p, [&] { return ++asked == 3; }),
            LoopSearchResult::Cancelled);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(p.start, opening.start);
  EXPECT_EQ(p.end, opening.end);
}

}  // namespace
