// The per-sample kernels of the resampler and the voice mixer: 31-tap table
// interpolation, and adding one voice's samples into 32-bit mix frames at a constant
// or linearly moving amplitude. One portable set and, where the processor has it, a
// vector set; every set gives the same results bit for bit. Called by the engine
// thread while mixing; they allocate nothing and take no lock.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/numeric.h"

VELMO_ENGINE_BEGIN

// Taps of one interpolation-table phase; 4096 phases follow one another.
constexpr int kTableTaps = 31;
constexpr int kTablePhases = 4096;
// The kernels read the table as rows of 32 values a phase, the last one 0 (PadTableRows):
// a row 64-byte aligned is one cache line, and the vector sets load it whole, unmasked.
constexpr int kTableRowStride = 32;
// Taps of the decimation low-pass.
constexpr int kFirTaps = 31;

// One output side of a voice during an anti-click ramp: at frame i the amplitude is
// start + slope × i less (accumulator − step × i) / 65536, the division truncating toward
// zero. The kernels leave the accumulator where frame n would read it.
struct RampLine {
  int32_t start, slope, accumulator, step;
};

struct MixKernels {
  const char* name;
  // out[k] = table interpolation of data at position + k × step (32 fraction bits; the
  // phase is the top 12 of them), k < count, the table in rows of kTableRowStride. values
  // is the number of data values; taps outside 0 … values − 1 read the nearest end value.
  // Positions must not wrap inside one call.
  void (*interpolateTable)(int16_t* out, const int16_t* data, int32_t values, const int16_t* rows,
                           uint64_t position, int64_t step, int count);
  // out[k] = linear interpolation of data at position + k × step (32 fraction bits; the
  // weight is the top 12 of them): data[i] + ((data[i + 1] − data[i]) × weight >> 12).
  // Both values must exist (the guard value behind the data serves the last position).
  void (*interpolateLinear)(int16_t* out, const int16_t* data, uint64_t position, int64_t step, int count);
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
  // The same along ramp lines: mono frames, and stereo frames with one line per side.
  void (*rampMono)(int32_t* dst, const int16_t* src, int n, RampLine& line);
  void (*rampStereo)(int32_t* dst, const int16_t* src, int n, RampLine& left, RampLine& right);
  // Decimation by factor with the low-pass taps: out[j] (each of channels, interleaved) =
  // the truncated, saturated sum over k of taps[k] × in[factor × j − kFirTaps + k], the
  // sum taken in tap order in doubles, so every set rounds exactly as the plain loop does.
  // in must hold kFirTaps frames of history before it.
  void (*decimateFir)(int32_t* out, const int32_t* in, int frames, int factor, int channels,
                      const double* taps);
};

// The portable set, always present.
const MixKernels& PortableMixKernels();
// The vector sets of this processor, best first; null-terminated. Empty where the
// build or the processor has none.
const MixKernels* const* VectorMixKernels();
// The set the engine uses: the best vector set, else the portable one, unless the
// environment variable VELMO_MIX_KERNELS names another set this processor has ("portable",
// "sse2", "avx2"), so that the engine's tests can run on each. Chosen once.
const MixKernels& ActiveMixKernels();
const MixKernels* FindMixKernels(const char* name);

// A table of kTablePhases phases of kTableTaps taps into rows of kTableRowStride.
void PadTableRows(const int16_t* table, int16_t* rows);

// One table-interpolated value at a position (the edge rule above, the table in rows);
// shared by the sets for the taps that reach past either end of the data.
int16_t InterpolateTableEdge(const int16_t* data, int32_t values, const int16_t* rows, uint32_t position);
// The values the taps read at a 20.12 position by the edge rule, into window[0 … 30], and
// 0 in window[31]; the sets dot it with their own kernels (the wrapping sum makes the
// order of no account).
void TableEdgeWindow(const int16_t* data, int32_t values, uint32_t position,
                     int16_t window[kTableRowStride]);

// A table-interpolation sum (taps in 1.14, values 16-bit) back to a 16-bit value,
// saturating: shared by the plain kernels and the vector sets so they stay bit-exact.
inline int16_t SaturateTableSum(int32_t sum) {
  if (sum < -(int32_t(1) << 29)) return -32768;
  if (sum >= (int32_t(1) << 29)) return 32767;
  return int16_t(sum >> 14);
}

// The ramp amplitude of a line at its current frame; shared by the sets for their tails.
inline int32_t RampLineAmplitude(const RampLine& line) {
  return int32_t(uint32_t(line.start) - uint32_t(line.accumulator / 65536));
}

// dst += sample × amplitude, wrapping as the vector sets' lanes do.
inline void AddRampProduct(int32_t& dst, int16_t sample, int32_t amplitude) {
  dst = int32_t(uint32_t(dst) + uint32_t(int32_t(sample)) * uint32_t(amplitude));
}

// Moves a line on by n frames, wrapping as the vector sets' lanes do.
inline void AdvanceRamp(RampLine& line, int n) {
  line.start = int32_t(uint32_t(line.start) + uint32_t(line.slope) * uint32_t(n));
  line.accumulator = int32_t(uint32_t(line.accumulator) - uint32_t(line.step) * uint32_t(n));
}

// The plain loops of the linear interpolation and the ramp mix, inline here because the
// vector sets finish with them: between dense events a mixing pass is a few frames long,
// and then the finishing loop is all the work.
inline void InterpolateLinearLoop(int16_t* out, const int16_t* data, uint64_t position, int64_t step,
                                  int count) {
  for (int k = 0; k < count; ++k, position += uint64_t(step)) {
    const int32_t i = int32_t(position >> velmo::kFineBits);
    const int32_t a = data[i];
    out[k] = int16_t(a + (((data[i + 1] - a) * velmo::FinePhase(position)) >> velmo::kFracBits));
  }
}

inline void RampMonoLoop(int32_t* dst, const int16_t* src, int n, RampLine& line) {
  for (int i = 0; i < n; ++i, AdvanceRamp(line, 1)) AddRampProduct(dst[i], src[i], RampLineAmplitude(line));
}

inline void RampStereoLoop(int32_t* dst, const int16_t* src, int n, RampLine& left, RampLine& right) {
  for (int i = 0; i < n; ++i, dst += 2, AdvanceRamp(left, 1), AdvanceRamp(right, 1)) {
    AddRampProduct(dst[0], src[i], RampLineAmplitude(left));
    AddRampProduct(dst[1], src[i], RampLineAmplitude(right));
  }
}

VELMO_ENGINE_END
