// The compiler folds the powers below (exactly rounded), so the tables are the same in
// every build and need no start-up code.
#include "engine/synth/pitch_tables.h"

#include <cfenv>
#include <cmath>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

namespace {

#if defined(__clang__)
// Clang does not fold the library's powers in constant expressions (the fuzzing build
// uses it): there the tables are built at start-up, in the rounding mode the compiler
// would have folded them in rather than the engine's truncating one.
#define PITCH_TABLE_CONSTEXPR
#define PITCH_TABLE const
double Exp2(double x) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::exp2(x);
  std::fesetround(saved);
  return r;
}
#else
#define PITCH_TABLE_CONSTEXPR constexpr
#define PITCH_TABLE constexpr
constexpr double Exp2(double x) { return std::exp2(x); }
#endif

PITCH_TABLE_CONSTEXPR std::array<int32_t, 128> BuildNoteFrequencies() {
  std::array<int32_t, 128> t{};
  for (int n = 0; n < 128; ++n) t[size_t(n)] = int32_t(std::floor(440000.0 * Exp2((n - 69) / 12.0) + 0.5));
  return t;
}

PITCH_TABLE_CONSTEXPR std::array<double, 2048> BuildFineBend() {
  std::array<double, 2048> t{};
  for (int i = -kFineBendZero; i < kFineBendZero; ++i) t[size_t(i + kFineBendZero)] = Exp2(i / 3072.0);
  return t;
}

PITCH_TABLE_CONSTEXPR std::array<double, 2 * kCoarseBendZero + 1> BuildCoarseBend() {
  std::array<double, 2 * kCoarseBendZero + 1> t{};
  for (int j = -kCoarseBendZero; j <= kCoarseBendZero; ++j) t[size_t(j + kCoarseBendZero)] = Exp2(j / 3.0);
  return t;
}

}  // namespace

PITCH_TABLE std::array<int32_t, 128> NoteFrequency = BuildNoteFrequencies();
PITCH_TABLE std::array<double, 2048> FineBendTable = BuildFineBend();
PITCH_TABLE std::array<double, 2 * kCoarseBendZero + 1> CoarseBendTable = BuildCoarseBend();

#if !defined(__clang__)
static_assert(NoteFrequency[0] == 8176 && NoteFrequency[60] == 261626 && NoteFrequency[69] == 440000 &&
                  NoteFrequency[127] == 12543854,
              "note frequencies in 1/1000 Hz");
#endif

double FineBend(int i) {
  if (i < -kFineBendZero) i = -kFineBendZero;
  if (i > kFineBendZero - 1) i = kFineBendZero - 1;
  return FineBendTable[size_t(i + kFineBendZero)];
}

double PitchFactor(int32_t g) {
  // |g| in 64 bits: -2^31 has no 32-bit magnitude.
  const int64_t magnitude = g < 0 ? -int64_t(g) : int64_t(g);
  int fine = int((magnitude >> 5) & 1023);
  int64_t coarse = magnitude >> 15;
  if (coarse > kCoarseBendZero) coarse = kCoarseBendZero;
  if (g < 0) fine = -fine, coarse = -coarse;
  return FineBendTable[size_t(fine + kFineBendZero)] * CoarseBendTable[size_t(coarse + kCoarseBendZero)];
}

VELMO_ENGINE_END
