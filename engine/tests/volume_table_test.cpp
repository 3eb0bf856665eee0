/*
 * Pins the 256-entry volume table in two independent ways: fixed sample levels catch a shift or
 * rescale, while ratio checks over neighbouring entries catch a single bad entry between those
 * samples.
 */
#include "engine/synth/volume_table.h"

#include <gtest/gtest.h>

TEST(VolumeTable, PassesThroughTheReferenceLevels) {
  struct Row {
    int index;
    double level;
  };
  // Levels known to full precision are hit exactly; the others are known to six places.
  const Row exact[] = {{0, 1.0 / 132},
                       {32, 0.019292498356422477},
                       {64, 0.03834569578839108},
                       {96, 0.06976247297936683},
                       {128, 0.12201466319362651},
                       {160, 0.20937921118068797},
                       {192, 0.3559159803753382},
                       {224, 0.6021712528187789},
                       {255, 1.0}};
  // Equality is to the last bit, so even a reordered calculation that rounds differently fails
  // here.
  for (const Row& r : exact) EXPECT_EQ(VolumeTable[r.index], r.level) << r.index;
  const Row sixPlaces[] = {{16, 0.012740},  {48, 0.027649},  {80, 0.052082},
                           {112, 0.092565}, {144, 0.160095}, {176, 0.273207},
                           {208, 0.463135}, {240, 0.782513}, {248, 0.891889}};
  // Half a unit of the sixth decimal: 0.012740 accepts about 0.0127395 to 0.0127405.
  for (const Row& r : sixPlaces) EXPECT_NEAR(VolumeTable[r.index], r.level, 5e-7) << r.index;
}

TEST(VolumeTable, GrowsSmoothlyWithTheStatedFactors) {
  // Growth between neighbours falls steadily; the steps themselves grow ever faster.
  for (int i = 1; i < 255; ++i) {
    // The loop stops at 254 so that i + 1 ends on the last entry, 255.
    const double g0 = VolumeTable[i] / VolumeTable[i - 1], g1 = VolumeTable[i + 1] / VolumeTable[i];
    EXPECT_LT(g1, g0) << i;
  }
  for (int i = 1; i < 254; ++i) {
    const double d0 = VolumeTable[i] - VolumeTable[i - 1], d1 = VolumeTable[i + 1] - VolumeTable[i],
                 d2 = VolumeTable[i + 2] - VolumeTable[i + 1];
    // Strict comparison means equal step ratios fail too, so a purely geometric run of steps is
    // rejected.
    EXPECT_LT(d1 / d0, d2 / d1) << i;
  }
  // The end ratios anchor the trends above, which alone would accept many other curves.
  EXPECT_NEAR(VolumeTable[1] / VolumeTable[0], 1.0381, 5e-5);
  EXPECT_NEAR(VolumeTable[255] / VolumeTable[254], 1.0165, 5e-5);
  EXPECT_NEAR((VolumeTable[2] - VolumeTable[1]) / (VolumeTable[1] - VolumeTable[0]), 1.0146, 5e-5);
  EXPECT_NEAR((VolumeTable[255] - VolumeTable[254]) / (VolumeTable[254] - VolumeTable[253]), 1.0164, 5e-5);
}
