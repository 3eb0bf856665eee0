#include "engine/dsp/lowpass.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(BesselI0, MatchesKnownValues) {
  EXPECT_DOUBLE_EQ(BesselI0(0.0), 1.0);
  // The series stops once a term falls below 2^-24 of the sum: close, not exact.
  EXPECT_NEAR(BesselI0(1.0), 1.2660658777520082, 1e-6);
  EXPECT_NEAR(BesselI0(3.4), 6.784813160431583, 1e-5);
}

TEST(KaiserLowPass, SingleAndPolyphaseDesignsHaveThirtyOneTapsPerPhase) {
  struct Case {
    int factor;
    double cutoff;
    int length;
  } cases[] = {{1, 0.5, 31}, {4096, 0.83, 32 * 4096 - 1}};
  for (const Case& c : cases) {
    KaiserFilter f;
    ASSERT_EQ(DesignKaiserLowPass(&f, c.factor, c.cutoff), 1);
    EXPECT_EQ(f.tapsPerPhase, 31);
    EXPECT_EQ(f.length, c.length);
    EXPECT_EQ(f.halfLength, c.length / 2);
    EXPECT_DOUBLE_EQ(f.coefficients[f.halfLength], c.cutoff);
    for (int i = 1; i <= f.halfLength; ++i) {
      ASSERT_EQ(f.coefficients[f.halfLength - i], f.coefficients[f.halfLength + i]) << i;
      ASSERT_TRUE(std::isfinite(f.coefficients[f.halfLength + i])) << i;
    }
    // A low-pass passes DC: the coefficients of one phase sum to about 1.
    double sum = 0;
    for (int i = 0; i < f.length; ++i) sum += f.coefficients[i];
    EXPECT_NEAR(sum / c.factor, 1.0, 0.02);
    FreeKaiserFilter(&f);
    EXPECT_EQ(f.coefficients, nullptr);
  }
}

// The editor's resampling designs: a 60 dB stop band needs longer phases, and a pass band
// given in percent narrows the transition.
TEST(KaiserLowPass, AttenuationAndPassBandSetTheLength) {
  struct Case {
    int factor;
    double attenuation, passBand;
    int tapsPerPhase;
  } cases[] = {{1, 60, 90, 73}, {512, 60, 85, 49}, {1, 46, 83, 31}, {1, 20, 50, 3}};
  for (const Case& c : cases) {
    KaiserFilter f;
    ASSERT_EQ(DesignKaiserLowPass(&f, c.factor, 0.5, c.attenuation, c.passBand), 1);
    EXPECT_EQ(f.tapsPerPhase, c.tapsPerPhase) << c.attenuation << " " << c.passBand;
    EXPECT_EQ(f.length, (c.tapsPerPhase + 1) * c.factor - 1);
    FreeKaiserFilter(&f);
  }
  KaiserFilter f;
  EXPECT_EQ(DesignKaiserLowPass(&f, 1, 0.5, 60, 100), 0);
}

TEST(AntiAliasTaps, SymmetricQ14WithFiniteEdges) {
  int16_t taps[21];
  DesignAntiAliasTaps(taps, 0.625);
  EXPECT_EQ(taps[10], 10240);  // 0.625 * 16384
  int sum = 0;
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(taps[i], taps[20 - i]) << i;
    sum += taps[i];
  }
  // Unity DC gain in Q14, give or take the rounding of 21 taps.
  EXPECT_NEAR(sum, 16384, 40);
  // The outermost tap's window is I0(0) / I0(beta), computed from a square root of zero.
  EXPECT_EQ(taps[0], 54);

  // A cutoff of 1 passes everything: only the centre tap remains.
  DesignAntiAliasTaps(taps, 1.0);
  EXPECT_EQ(taps[10], 16384);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(taps[i], 0) << i;
}
