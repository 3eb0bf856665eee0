// The per-sample kernels of the resampler and the voice mixer: 31-tap table
// interpolation, and adding one voice's samples into 32-bit mix frames at a constant
// or linearly moving amplitude. One portable set and, where the processor has it, a
// vector set; every set gives the same results bit for bit. Called by the engine
// thread while mixing; they allocate nothing and take no lock.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

// Taps of one interpolation-table phase; 4096 phases follow one another.
constexpr int kTableTaps = 31;
constexpr int kTablePhases = 4096;

struct MixKernels {
  const char* name;
  // out[k] = table interpolation of data at position + k × step (32 fraction bits; the
  // phase is the top 12 of them), k < count. values is the number of data values; taps
  // outside 0 … values − 1 read the nearest end value. Positions must not wrap inside
  // one call.
  void (*interpolateTable)(int16_t* out, const int16_t* data, int32_t values, const int16_t* table,
                           uint64_t position, int64_t step, int count);
  // Mono frames: dst[i] += src[i] × amp.
  void (*mixMono)(int32_t* dst, const int16_t* src, int n, int32_t amp);
  // Stereo frames: dst[2i] += src[i] × left, dst[2i + 1] += src[i] × right.
  void (*mixStereo)(int32_t* dst, const int16_t* src, int n, int32_t left, int32_t right);
  // One side of stereo frames: dst[2i] += src[i] × amp (dst offset by the side).
  void (*mixSide)(int32_t* dst, const int16_t* src, int n, int32_t amp);
  // The same with the amplitude start + slope × i.
  void (*slopeMono)(int32_t* dst, const int16_t* src, int n, int32_t start, int32_t slope);
  void (*slopeStereo)(int32_t* dst, const int16_t* src, int n, int32_t leftStart, int32_t leftSlope,
                      int32_t rightStart, int32_t rightSlope);
  void (*slopeSide)(int32_t* dst, const int16_t* src, int n, int32_t start, int32_t slope);
};

// The portable set, always present.
const MixKernels& PortableMixKernels();
// The vector sets of this processor, best first; null-terminated. Empty where the
// build or the processor has none.
const MixKernels* const* VectorMixKernels();
// The set the engine uses: the best vector set, else the portable one. Chosen once.
const MixKernels& ActiveMixKernels();

// One table-interpolated value at a position (the edge rule above); shared by the sets
// for the taps that reach past either end of the data.
int16_t InterpolateTableEdge(const int16_t* data, int32_t values, const int16_t* table, uint32_t position);

// A table-interpolation sum (taps in 1.14, values 16-bit) back to a 16-bit value,
// saturating: shared by the plain kernels and the vector sets so they stay bit-exact.
inline int16_t SaturateTableSum(int32_t sum) {
  if (sum < -(int32_t(1) << 29)) return -32768;
  if (sum >= (int32_t(1) << 29)) return 32767;
  return int16_t(sum >> 14);
}

VELMO_ENGINE_END
