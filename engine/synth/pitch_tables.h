// Pitch tables of the voices: the frequency of every MIDI note and the bend tables that
// turn a bend or tune offset (in 1/8192 semitone) into a frequency factor without a
// power per note. Constant data built by the compiler; any thread.
#pragma once
#include <array>
#include <cstdint>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

// Frequency of MIDI note n in 1/1000 Hz: round(440000 * 2^((n - 69) / 12)).
extern const std::array<int32_t, 128> NoteFrequency;

// FineBendTable[i + kFineBendZero] = 2^(i / 3072) for i = -1024 ... 1023.
constexpr int kFineBendZero = 1024;
extern const std::array<double, 2048> FineBendTable;
// CoarseBendTable[j + kCoarseBendZero] = 2^(j / 3) for j = -kCoarseBendZero ... kCoarseBendZero:
// wide enough for every offset that 8-bit event data can produce.
constexpr int kCoarseBendZero = 64;
extern const std::array<double, 2 * kCoarseBendZero + 1> CoarseBendTable;

// The factor of an offset of g/8192 semitone, 2^(sign(g) * floor(|g| / 32) / 3072), from the
// fine and coarse tables (indexes kept inside them).
double PitchFactor(int32_t g);
// 2^(i / 3072) from the fine table, i kept within -1024 ... 1023.
double FineBend(int i);

VELMO_ENGINE_END
