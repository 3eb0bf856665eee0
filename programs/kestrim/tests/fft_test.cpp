// The transform against a direct long-double DFT of random stereo frames, and the sizes
// Setup refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "programs/kestrim/CFft.h"

namespace {

using C = std::complex<long double>;

// The reference is computed straight from the definition with a negative exponent and a division
// by n, so the tested transform must use the same sign and scale. The factors repeat every n
// steps, which lets (j * k) % n index a single table.
std::vector<C> Dft(const std::vector<C>& x) {
  const size_t n = x.size();
  std::vector<C> twiddle(n);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (size_t k = 0; k < n; ++k) twiddle[k] = std::polar(1.0L, -2 * pi * (long double)k / (long double)n);
  std::vector<C> out(n);
  for (size_t k = 0; k < n; ++k) {
    C sum = 0;
    for (size_t j = 0; j < n; ++j) sum += x[j] * twiddle[(j * k) % n];
    out[k] = sum / (long double)n;
  }
  return out;
}

// The largest error of a channel over its largest reference magnitude.
double RelativeError(const std::vector<C>& reference, const std::vector<std::complex<double>>& got) {
  long double err = 0, peak = 0;
  for (size_t k = 0; k < reference.size(); ++k) {
    err = std::max(err, std::abs(reference[k] - C(got[k].real(), got[k].imag())));
    peak = std::max(peak, std::abs(reference[k]));
  }
  // Dividing by the channel's peak rather than by each bin's own value keeps bins near zero from
  // turning tiny differences into large errors.
  return double(err / peak);
}

TEST(Fft, MatchesTheDirectTransformInBothChannels) {
  std::mt19937 random(37);
  std::uniform_real_distribution<double> value(-32768.0, 32767.0);
  for (int n = 16; n <= 8192; n *= 2) {
    SCOPED_TRACE(n);
    CFft fft;
    ASSERT_EQ(fft.Setup(n), 1);
    ASSERT_EQ(fft.Size(), n);
    std::vector<C> left(n), right(n);
    for (int i = 0; i < n; ++i) {
      CFft::Frame& f = fft.Input()[i];
      // Complex inputs, so a wrong sign of the imaginary part's twiddle shows too.
      f = {value(random), value(random), value(random), value(random)};
      // The inputs are copied before Transform runs, so the reference does not depend on what the
      // transform does to its input buffer.
      left[i] = C(f.lre, f.lim);
      right[i] = C(f.rre, f.rim);
    }
    fft.Transform();
    std::vector<std::complex<double>> gotLeft(n), gotRight(n);
    for (int i = 0; i < n; ++i) {
      gotLeft[i] = {fft.Output()[i].lre, fft.Output()[i].lim};
      gotRight[i] = {fft.Output()[i].rre, fft.Output()[i].rim};
    }
    EXPECT_LT(RelativeError(Dft(left), gotLeft), 1e-9);
    EXPECT_LT(RelativeError(Dft(right), gotRight), 1e-9);
  }
}

// A valid Setup(64) comes first, so a refused size must also drop the state of the earlier
// success: the size returns to 0 and both buffers to null.
TEST(Fft, RefusesSizesThatAreNotPowersOfTwoOfAtLeastSixteen) {
  for (int n : {0, 8, 12, 15, 24, 100, -16}) {
    SCOPED_TRACE(n);
    CFft fft;
    ASSERT_EQ(fft.Setup(64), 1);
    EXPECT_EQ(fft.Setup(n), 0);
    EXPECT_EQ(fft.Size(), 0);
    EXPECT_EQ(fft.Input(), nullptr);
    EXPECT_EQ(fft.Output(), nullptr);
  }
}

}  // namespace
