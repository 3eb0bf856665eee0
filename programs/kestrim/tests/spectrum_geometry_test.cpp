// The spectrum's grid and labels, the bins a curve reads (never past the analyser's half
// band) and the height of a power.
#include "programs/kestrim/spectrum_geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SpectrumGeometry, GridAt44100EndsAt20kWithThreeLabelsBesideTheNines) {
  const std::vector<SpectrumGridLine> grid = SpectrumGrid(44100);
  ASSERT_FALSE(grid.empty());
  EXPECT_EQ(grid.front().frequency, 20);
  EXPECT_EQ(grid.back().frequency, 20000);
  std::vector<std::pair<int, std::string>> labels;
  for (const SpectrumGridLine& line : grid)
    if (line.label) labels.emplace_back(line.frequency, line.label);
  const std::vector<std::pair<int, std::string>> expected = {{90, "100"}, {900, " 1k"}, {9000, "10k"}};
  EXPECT_EQ(labels, expected);
  // 192000 reaches the fourth decade's label.
  bool hundredK = false;
  for (const SpectrumGridLine& line : SpectrumGrid(192000))
    hundredK |= line.label && std::string(line.label) == "100k" && line.frequency == 90000;
  EXPECT_TRUE(hundredK);
}

TEST(SpectrumGeometry, BinsStopAtTheAnalysersHalfBand) {
  const struct {
    int n, analyser, document, first, end;
  } cases[] = {
      {4096, 44100, 44100, 2, 2048},   // same rate: half the transform
      {4096, 44100, 22050, 2, 1024},   // a lower document rate shows less
      {4096, 44100, 192000, 2, 2048},  // a higher one would read past the peaks
      {8192, 192000, 44100, 1, 940},   // 22050 * 8192 / 192000
      {8192, 192000, 192000, 1, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const SpectrumBins bins = SpectrumBinRange(c.n, c.analyser, c.document);
    EXPECT_EQ(bins.first, c.first);
    EXPECT_EQ(bins.end, c.end);
  }
}

TEST(SpectrumGeometry, AxisAndHeights) {
  const SpectrumAxis axis(0, 1000, 44100);
  EXPECT_EQ(axis.X(20), 0);
  EXPECT_NEAR(axis.X(22050), 1000, 1);  // the right edge, give or take the truncation
  EXPECT_EQ(SpectrumY(300, 0), 300);
  EXPECT_EQ(SpectrumY(300, std::ldexp(1.0, 30) * (1e8 - 1)), 0);  // 80 dB above 2^30: the top
  EXPECT_EQ(SpectrumY(300, std::ldexp(1.0, 30) * (1e4 - 1)), 150);
}

}  // namespace
