// Kaiser-windowed sinc low-pass design.
#include "engine/dsp/lowpass.h"

#include <cmath>

#include "engine/core/build_traits.h"
#include "engine/runtime/runtime.h"

VELMO_ENGINE_BEGIN

namespace {
constexpr double kPi = 3.14159265358979323846;

// I0 by its power series; sixteen terms or fewer reach the precision the window needs.
double SeriesI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int i = 1; i <= 16; ++i) {
    term *= x / 2.0 / i;
    double square = term * term;
    if (square < sum * (1.0 / 16777216.0)) break;
    sum += square;
  }
  return sum;
}

int16_t RoundQ14(double value) {
  // Half away from zero, as the integer filter expects.
  return static_cast<int16_t>(std::lround(value * 16384.0));
}
}  // namespace

double BesselI0(double x) { return SeriesI0(x); }

int DesignKaiserLowPass(KaiserFilter* filter, int factor, double cutoff, double attenuation,
                        double passBand) {
  filter->coefficients = nullptr;
  if (factor < 1 || !(passBand < 100.0) || !(attenuation > 8.0)) return 0;
  // Kaiser's estimates of the window's shape and of the order for the transition band.
  double beta = 0.0;
  if (attenuation >= 50.0) {
    beta = 0.1102 * (attenuation - 8.71);
  } else if (attenuation >= 21.0) {
    beta = 0.58417 * std::pow(attenuation - 20.96, 0.4) + 0.07886 * (attenuation - 20.96);
  }
  const double width = (100.0 - passBand) / (factor * 100.0) * 2.285 * kPi * 2.0;
  const int order = 1 + 2 * static_cast<int>((attenuation - 8.0) / width);
  const int tapsPerPhase = (order / factor / 2) * 2 + 1;
  const int length = (tapsPerPhase + 1) * factor - 1;
  const int half = length / 2;

  filter->factor = factor;
  filter->tapsPerPhase = tapsPerPhase;
  filter->length = length;
  filter->halfLength = half;
  filter->coefficients = static_cast<double*>(MemAlloc(sizeof(double) * size_t(length)));
  if (!filter->coefficients) return 0;

  double* c = filter->coefficients;
  const double scale = factor / SeriesI0(beta);
  for (int i = 1; i <= half; ++i) {
    const double r = static_cast<double>(i) / half;
    const double w = SeriesI0(beta * std::sqrt(1.0 - r * r));
    const double v = w * scale * std::sin(kPi * i * cutoff / factor) / (kPi * i);
    c[half + i] = v;
    c[half - i] = v;
  }
  c[half] = cutoff;
  return 1;
}

void FreeKaiserFilter(KaiserFilter* filter) {
  MemFree(filter->coefficients);
  filter->coefficients = nullptr;
}

void DesignAntiAliasTaps(int16_t taps[21], double cutoff) {
  // beta = 3.4: beta squared, beta squared / 100 and 1 / I0(beta).
  constexpr double kBetaSquared = 11.559825960932878;
  constexpr double kBetaSquaredStep = 0.11559825960932879;
  constexpr double kInverseI0Beta = 0.14739114632532516;
  for (int i = 1; i <= 10; ++i) {
    // The last tap's argument comes out a rounding step below zero; it is zero.
    const double w = SeriesI0(std::sqrt(std::fmax(0.0, kBetaSquared - i * i * kBetaSquaredStep)));
    const double e = std::sin(kPi * i * cutoff) * w * kInverseI0Beta / (kPi * i);
    taps[10 + i] = taps[10 - i] = RoundQ14(e);
  }
  taps[10] = RoundQ14(cutoff);
}

VELMO_ENGINE_END
