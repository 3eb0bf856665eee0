// The compiler folds the powers below (exactly rounded), so the tables are the same in
// every build and need no start-up code.
#include "pitch_tables.h"

#include <cmath>

namespace {

// Rounds to the nearest 1/1000 Hz by adding 0.5 before the floor: note 60 is 261625.57 and becomes
// 261626.
constexpr std::array<int32_t, 128> BuildNoteFrequencies() {
  std::array<int32_t, 128> t{};
  for (int n = 0; n < 128; ++n)
    t[size_t(n)] = int32_t(std::floor(440000.0 * std::exp2((n - 69) / 12.0) + 0.5));
  return t;
}

constexpr std::array<double, 2048> BuildFineBend() {
  std::array<double, 2048> t{};
  for (int i = -kFineBendZero; i < kFineBendZero; ++i) t[size_t(i + kFineBendZero)] = std::exp2(i / 3072.0);
  return t;
}

constexpr std::array<double, 2 * kCoarseBendZero + 1> BuildCoarseBend() {
  std::array<double, 2 * kCoarseBendZero + 1> t{};
  for (int j = -kCoarseBendZero; j <= kCoarseBendZero; ++j)
    t[size_t(j + kCoarseBendZero)] = std::exp2(j / 3.0);
  return t;
}

}  // namespace

constexpr std::array<int32_t, 128> NoteFrequency = BuildNoteFrequencies();
constexpr std::array<double, 2048> FineBendTable = BuildFineBend();
constexpr std::array<double, 2 * kCoarseBendZero + 1> CoarseBendTable = BuildCoarseBend();

static_assert(NoteFrequency[0] == 8176 && NoteFrequency[60] == 261626 && NoteFrequency[69] == 440000 &&
                  NoteFrequency[127] == 12543854,
              "note frequencies in 1/1000 Hz");

// Steps outside the table are held at its ends; it has no entry for +kFineBendZero itself.
double FineBend(int i) {
  if (i < -kFineBendZero) i = -kFineBendZero;
  if (i > kFineBendZero - 1) i = kFineBendZero - 1;
  return FineBendTable[size_t(i + kFineBendZero)];
}

// One semitone is 8192 units of g. Bits 15 and up count thirds of an octave, the ten below them
// fine steps of 1/3072 octave, and the lowest five are dropped. With g = 40960, coarse is 1 and
// fine 256: 2^(1/3) * 2^(1/12), five semitones up.
double PitchFactor(int32_t g) {
  // |g| in 64 bits: -2^31 has no 32-bit magnitude.
  const int64_t magnitude = g < 0 ? -int64_t(g) : int64_t(g);
  int fine = int((magnitude >> 5) & 1023);
  int64_t coarse = magnitude >> 15;
  if (coarse > kCoarseBendZero) coarse = kCoarseBendZero;
  // The sign returns only after the split, so g and -g use mirrored entries and give reciprocal
  // factors.
  if (g < 0) fine = -fine, coarse = -coarse;
  return FineBendTable[size_t(fine + kFineBendZero)] * CoarseBendTable[size_t(coarse + kCoarseBendZero)];
}
