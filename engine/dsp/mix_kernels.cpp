// The portable kernels and the choice of the kernel set.
#include "engine/dsp/mix_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/numeric.h"

VELMO_ENGINE_BEGIN

namespace {

// The 31 products are summed in wrapping 32-bit arithmetic: the order of the additions
// then does not matter, which keeps the vector sets bit-exact with this one. For the
// engine's own table (tap magnitudes summing to well below 4.0) the sum never wraps.

inline int16_t DotTaps(const int16_t* window, const int16_t* row) {
  uint32_t sum = 0;
  // A product of two 16-bit values is at most 2^30 in magnitude and fits, so only the sum needs
  // unsigned arithmetic.
  for (int j = 0; j < kTableTaps; ++j) sum += uint32_t(int32_t(row[j]) * int32_t(window[j]));
  return SaturateTableSum(int32_t(sum));
}

void InterpolateTablePortable(int16_t* out, const int16_t* data, int32_t values, const int16_t* rows,
                              uint64_t position, int64_t step, int count) {
  // A negative step works too: added as unsigned, it wraps modulo 2^64 and moves the position
  // back.
  for (int k = 0; k < count; ++k, position += uint64_t(step)) {
    // Tap 15 lies on the whole part of the position. At 20.5 the taps read values 5 to 35 with
    // phase 2048.
    const int32_t first = int32_t(position >> velmo::kFineBits) - 15;
    // With 64 values, whole positions 15 to 48 have all their taps on the data; the others take
    // the edge path, which expects a 20.12 position.
    if (first < 0 || first + kTableTaps > values) {
      out[k] = InterpolateTableEdge(data, values, rows, velmo::CoarsePosition(position));
      continue;
    }
    out[k] = DotTaps(data + first, rows + velmo::FinePhase(position) * kTableRowStride);
  }
}

void MixMonoPortable(int32_t* dst, const int16_t* src, int n, int32_t amp) {
  int i = 0;
  // Four frames a pass, then the rest singly: n = 10 makes two passes and two single frames.
  // Products and sums are plain signed here, so they must fit 32 bits.
  for (; i + 4 <= n; i += 4) {
    dst[i] += src[i] * amp;
    dst[i + 1] += src[i + 1] * amp;
    dst[i + 2] += src[i + 2] * amp;
    dst[i + 3] += src[i + 3] * amp;
  }
  for (; i < n; ++i) dst[i] += src[i] * amp;
}

void MixStereoPortable(int32_t* dst, const int16_t* src, int n, int32_t left, int32_t right) {
  int i = 0;
  for (; i + 4 <= n; i += 4, dst += 8) {
    dst[0] += src[i] * left;
    dst[1] += src[i] * right;
    dst[2] += src[i + 1] * left;
    dst[3] += src[i + 1] * right;
    dst[4] += src[i + 2] * left;
    dst[5] += src[i + 2] * right;
    dst[6] += src[i + 3] * left;
    dst[7] += src[i + 3] * right;
  }
  for (; i < n; ++i, dst += 2) {
    dst[0] += src[i] * left;
    dst[1] += src[i] * right;
  }
}

// Touches every second value of dst, up to dst[2n - 2], and leaves the other side as it is.
void MixSidePortable(int32_t* dst, const int16_t* src, int n, int32_t amp) {
  int i = 0;
  for (; i + 4 <= n; i += 4, dst += 8) {
    dst[0] += src[i] * amp;
    dst[2] += src[i + 1] * amp;
    dst[4] += src[i + 2] * amp;
    dst[6] += src[i + 3] * amp;
  }
  for (; i < n; ++i, dst += 2) dst[0] += src[i] * amp;
}

void SlopeMonoPortable(int32_t* dst, const int16_t* src, int n, int32_t start, int32_t slope) {
  int32_t amp = start;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    dst[i] += src[i] * amp;
    dst[i + 1] += src[i + 1] * (amp + slope);
    dst[i + 2] += src[i + 2] * (amp + 2 * slope);
    dst[i + 3] += src[i + 3] * (amp + 3 * slope);
    // amp changes only between groups; inside one, the multiples of slope stand in for the steps.
    // From 100 with slope 3, the frames get 100, 103, 106 and 109, and the next group starts at
    // 112. The end amplitude is not handed back, so a caller going on must work it out itself.
    amp += 4 * slope;
  }
  for (; i < n; ++i, amp += slope) dst[i] += src[i] * amp;
}

void SlopeStereoPortable(int32_t* dst, const int16_t* src, int n, int32_t leftStart, int32_t leftSlope,
                         int32_t rightStart, int32_t rightSlope) {
  // The sides move along independent lines, so one may rise while the other falls.
  int32_t left = leftStart, right = rightStart;
  int i = 0;
  for (; i + 4 <= n; i += 4, dst += 8) {
    dst[0] += src[i] * left;
    dst[1] += src[i] * right;
    dst[2] += src[i + 1] * (left + leftSlope);
    dst[3] += src[i + 1] * (right + rightSlope);
    dst[4] += src[i + 2] * (left + 2 * leftSlope);
    dst[5] += src[i + 2] * (right + 2 * rightSlope);
    dst[6] += src[i + 3] * (left + 3 * leftSlope);
    dst[7] += src[i + 3] * (right + 3 * rightSlope);
    left += 4 * leftSlope;
    right += 4 * rightSlope;
  }
  for (; i < n; ++i, dst += 2, left += leftSlope, right += rightSlope) {
    dst[0] += src[i] * left;
    dst[1] += src[i] * right;
  }
}

void SlopeSidePortable(int32_t* dst, const int16_t* src, int n, int32_t start, int32_t slope) {
  int32_t amp = start;
  int i = 0;
  for (; i + 4 <= n; i += 4, dst += 8) {
    // As in the constant version, dst advances two values per frame while the amplitude advances
    // one slope per frame.
    dst[0] += src[i] * amp;
    dst[2] += src[i + 1] * (amp + slope);
    dst[4] += src[i + 2] * (amp + 2 * slope);
    dst[6] += src[i + 3] * (amp + 3 * slope);
    amp += 4 * slope;
  }
  for (; i < n; ++i, dst += 2, amp += slope) dst[0] += src[i] * amp;
}

void DecimateFirPortable(int32_t* out, const int32_t* in, int frames, int factor, int channels,
                         const double* taps) {
  for (int j = 0; j < frames; ++j) {
    // Negative for the first frames, which reach into the history before in. With factor 2, frame
    // 0 reads input frames -31 to -1 and frame 1 reads -29 to 1. Since these spans overlap, out
    // must not lie over input that later frames still read.
    const int base = factor * j - kFirTaps;
    for (int c = 0; c < channels; ++c) {
      double sum = 0;
      for (int k = 0; k < kFirTaps; ++k) sum += taps[k] * in[(base + k) * channels + c];
      out[j * channels + c] = velmo::TruncateSaturate(sum);
    }
  }
}

// The entries are matched to the members by position. The mono and side kernels have the same
// signature, so swapping them would still compile.
const MixKernels kPortable = {
    "portable",      InterpolateTablePortable, InterpolateLinearLoop, MixMonoPortable,   MixStereoPortable,
    MixSidePortable, SlopeMonoPortable,        SlopeStereoPortable,   SlopeSidePortable, RampMonoLoop,
    RampStereoLoop,  DecimateFirPortable,
};

}  // namespace

void PadTableRows(const int16_t* table, int16_t* rows) {
  // The source is packed, so phase p moves from offset 31p to 32p, and rows needs room for 4096 ×
  // 32 = 131072 values.
  for (int p = 0; p < kTablePhases; ++p, table += kTableTaps, rows += kTableRowStride) {
    std::copy(table, table + kTableTaps, rows);
    std::fill(rows + kTableTaps, rows + kTableRowStride, int16_t(0));
  }
}

void TableEdgeWindow(const int16_t* data, int32_t values, uint32_t position, int16_t window[kTableRowStride]) {
  // Every note starts here, so the window is filled in three spans rather than tap by tap:
  // taps before the first value, taps on the data, taps past the last value.
  const int32_t first = int32_t(position >> velmo::kFracBits) - 15;
  // The position is unsigned, so first is at least -15 and at most 15 taps come before the data.
  const int32_t before = velmo::Clamp(-first, 0, kTableTaps);
  // The lower bound keeps the spans in order. With 10 values and whole position 3, first is -12:
  // 12 taps repeat data[0], 10 read the data and 9 repeat data[9]. There must be at least one
  // value, as both ends are read.
  const int32_t inside = velmo::Clamp(values - first, before, kTableTaps);
  std::fill(window, window + before, data[0]);
  // Past the end, as at whole position 40 of 10 values, there is nothing to copy and every tap
  // takes the last value.
  if (inside > before) std::copy(data + first + before, data + first + inside, window + before);
  std::fill(window + inside, window + kTableTaps, data[values - 1]);
  // Vector sets load the whole row, so the spare value must be defined.
  std::fill(window + kTableTaps, window + kTableRowStride, int16_t(0));
}

int16_t InterpolateTableEdge(const int16_t* data, int32_t values, const int16_t* rows, uint32_t position) {
  int16_t window[kTableRowStride];
  TableEdgeWindow(data, values, position, window);
  // The low 12 bits pick the phase row. Using the same sum as the main path keeps the sound
  // continuous where the two meet.
  return DotTaps(window, rows + (position & velmo::kFracMask) * kTableRowStride);
}

const MixKernels& PortableMixKernels() { return kPortable; }

const MixKernels* FindMixKernels(const char* name) {
  // std::getenv gives null for an unset variable, which so counts as no choice.
  if (!name) return nullptr;
  if (std::strcmp(name, kPortable.name) == 0) return &kPortable;
  // Only sets listed for this processor can be found, so a name it cannot run gives null.
  for (const MixKernels* const* k = VectorMixKernels(); *k; ++k)
    if (std::strcmp(name, (*k)->name) == 0) return *k;
  return nullptr;
}

const MixKernels& ActiveMixKernels() {
  // The static's initialiser runs once, even with several threads calling, so changing the
  // variable later has no effect. An unknown name falls through to the automatic choice.
  static const MixKernels* const chosen = [] {
    if (const MixKernels* forced = FindMixKernels(std::getenv("VELMO_MIX_KERNELS"))) return forced;
    const MixKernels* const* vector = VectorMixKernels();
    return vector[0] ? vector[0] : &kPortable;
  }();
  return *chosen;
}

VELMO_ENGINE_END
