// The vector kernels of x86 processors: AVX2 for everything, SSE2 for the table
// interpolation and the ramp mix. Compiled for every x86 build with per-function target
// attributes and chosen at run time, so one binary runs on any x86-64 processor.
#include <algorithm>

#include "engine/core/build_traits.h"
#include "engine/core/numeric.h"
#include "engine/dsp/mix_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
VELMO_ENGINE_BEGIN

namespace {

// ---- SSE2: table interpolation ----------------------------------------------------
// A row's 32 values as four groups of eight; its last value is 0, so the one data value
// past the 31 taps counts for nothing but must exist: a window that reaches it takes the
// edge path.

__attribute__((target("sse2"))) inline int32_t DotTapsSse2(const int16_t* window, const int16_t* row) {
  auto group = [&](int at) {
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)));
  };
  __m128i s = _mm_add_epi32(_mm_add_epi32(group(0), group(8)), _mm_add_epi32(group(16), group(24)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(s);
}

// Whether a window from first on, with the value past its last tap, lies inside the data.
inline bool WindowInside(int32_t first, int32_t values) { return first >= 0 && first + kTableRowStride <= values; }

__attribute__((target("sse2"))) void InterpolateTableSse2(int16_t* out, const int16_t* data, int32_t values,
                                                          const int16_t* rows, uint64_t position,
                                                          int64_t step, int count) {
  // Past either end of the data the taps read a window filled by the edge rule. Every note
  // starts there, and at the usual steps below one several outputs in a row share a
  // window, so it is filled again only when it moves.
  alignas(16) int16_t window[kTableRowStride];
  int32_t windowFirst = INT32_MIN;
  for (int k = 0; k < count; ++k, position += uint64_t(step)) {
    const int32_t first = int32_t(position >> velmo::kFineBits) - 15;
    if (!WindowInside(first, values)) {
      if (first != windowFirst) {
        TableEdgeWindow(data, values, velmo::CoarsePosition(position), window);
        windowFirst = first;
      }
      out[k] = SaturateTableSum(DotTapsSse2(window, rows + velmo::FinePhase(position) * kTableRowStride));
      continue;
    }
    const int32_t sum = DotTapsSse2(data + first, rows + velmo::FinePhase(position) * kTableRowStride);
    out[k] = SaturateTableSum(sum);
  }
}

// ---- SSE2: ramp mix ------------------------------------------------------------------
// Four frames a step. SSE2 has no 32-bit multiply that keeps the low halves, so the even
// and odd lanes are multiplied apart; the low 32 bits of a product are the same signed or
// unsigned.

__attribute__((target("sse2"))) inline __m128i MulLo32Sse2(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

__attribute__((target("sse2"))) inline __m128i Load4SamplesSse2(const int16_t* src) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
  return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

__attribute__((target("sse2"))) inline void AccumulateSse2(int32_t* dst, __m128i v) {
  __m128i* p = reinterpret_cast<__m128i*>(dst);
  _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
}

// A signed division by 65536 that truncates toward zero, as C++'s does.
__attribute__((target("sse2"))) inline __m128i Div65536Sse2(__m128i v) {
  return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(_mm_srai_epi32(v, 31), 16)), 16);
}

// The four amplitudes of a line at frames 0-3, and the line's change over four frames.
struct RampLanesSse2 {
  __m128i start, accumulator, startStep, accumulatorStep;
};

__attribute__((target("sse2"))) inline RampLanesSse2 RampLanes4(const RampLine& line) {
  auto lane = [](int32_t base, int32_t delta, uint32_t k) {
    return int32_t(uint32_t(base) + uint32_t(delta) * k);
  };
  const int32_t back = int32_t(0u - uint32_t(line.step));
  return {_mm_setr_epi32(line.start, lane(line.start, line.slope, 1), lane(line.start, line.slope, 2),
                         lane(line.start, line.slope, 3)),
          _mm_setr_epi32(line.accumulator, lane(line.accumulator, back, 1), lane(line.accumulator, back, 2),
                         lane(line.accumulator, back, 3)),
          _mm_set1_epi32(lane(0, line.slope, 4)), _mm_set1_epi32(lane(0, back, 4))};
}

__attribute__((target("sse2"))) inline __m128i NextRampSse2(RampLanesSse2& r) {
  const __m128i amp = _mm_sub_epi32(r.start, Div65536Sse2(r.accumulator));
  r.start = _mm_add_epi32(r.start, r.startStep);
  r.accumulator = _mm_add_epi32(r.accumulator, r.accumulatorStep);
  return amp;
}

__attribute__((target("sse2"))) void RampMonoSse2(int32_t* dst, const int16_t* src, int n, RampLine& line) {
  if (n < 4) return RampMonoLoop(dst, src, n, line);
  RampLanesSse2 r = RampLanes4(line);
  int i = 0;
  for (; i + 4 <= n; i += 4) AccumulateSse2(dst + i, MulLo32Sse2(Load4SamplesSse2(src + i), NextRampSse2(r)));
  AdvanceRamp(line, i);
  RampMonoLoop(dst + i, src + i, n - i, line);
}

__attribute__((target("sse2"))) void RampStereoSse2(int32_t* dst, const int16_t* src, int n, RampLine& left,
                                                    RampLine& right) {
  if (n < 4) return RampStereoLoop(dst, src, n, left, right);
  RampLanesSse2 l = RampLanes4(left), r = RampLanes4(right);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = Load4SamplesSse2(src + i);
    const __m128i a = MulLo32Sse2(s, NextRampSse2(l)), b = MulLo32Sse2(s, NextRampSse2(r));
    AccumulateSse2(dst + 2 * i, _mm_unpacklo_epi32(a, b));
    AccumulateSse2(dst + 2 * i + 4, _mm_unpackhi_epi32(a, b));
  }
  AdvanceRamp(left, i);
  AdvanceRamp(right, i);
  RampStereoLoop(dst + 2 * i, src + i, n - i, left, right);
}

// ---- AVX2 ----------------------------------------------------------------------------
// Table interpolation: a row as two groups of sixteen; eight outputs are reduced together
// and saturated by the pack instruction, which clamps exactly as the portable kernel does.

__attribute__((target("avx2"))) inline __m256i PartialTapsAvx2(const int16_t* window, const int16_t* row) {
  const __m256i a = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)));
  const __m256i b = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 16)),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16)));
  return _mm256_add_epi32(a, b);
}

// Whether the windows of the eight positions from position on lie inside the data.
inline bool BlockInside(int32_t values, uint64_t position, int64_t step) {
  const uint64_t last = position + uint64_t(step) * 7;
  const int32_t lo = int32_t((step >= 0 ? position : last) >> velmo::kFineBits) - 15;
  const int32_t hi = int32_t((step >= 0 ? last : position) >> velmo::kFineBits) - 15;
  return lo >= 0 && hi + kTableRowStride <= values;
}

// Eight outputs at position, position + step, …; every window inside the data.
__attribute__((target("avx2"), always_inline)) inline __m128i TableBlockAvx2(const int16_t* data,
                                                                             const int16_t* rows,
                                                                             uint64_t position,
                                                                             int64_t step) {
  __m256i v[8];
  // Unrolled, so that the eight partial sums stay in registers for the reduction.
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j, position += uint64_t(step)) {
    // Pointer-sized index arithmetic: no sign extension per output. The phase is the top
    // 12 bits of the position's low word.
    v[j] = PartialTapsAvx2(data + (int64_t(position >> velmo::kFineBits) - 15),
                           rows + size_t(uint32_t(position) >> velmo::kFineExtraBits) * kTableRowStride);
  }
  const __m256i t0 = _mm256_hadd_epi32(v[0], v[1]);
  const __m256i t1 = _mm256_hadd_epi32(v[2], v[3]);
  const __m256i t2 = _mm256_hadd_epi32(v[4], v[5]);
  const __m256i t3 = _mm256_hadd_epi32(v[6], v[7]);
  const __m256i u0 = _mm256_hadd_epi32(t0, t1);
  const __m256i u1 = _mm256_hadd_epi32(t2, t3);
  const __m256i sums =
      _mm256_add_epi32(_mm256_permute2x128_si256(u0, u1, 0x20), _mm256_permute2x128_si256(u0, u1, 0x31));
  // Sums outside ±2^29 shift to values outside 16 bits, which the pack clamps.
  const __m256i shifted = _mm256_srai_epi32(sums, 14);
  return _mm_packs_epi32(_mm256_castsi256_si128(shifted), _mm256_extracti128_si256(shifted, 1));
}

__attribute__((target("avx2"))) void InterpolateTableAvx2(int16_t* out, const int16_t* data, int32_t values,
                                                          const int16_t* rows, uint64_t position,
                                                          int64_t step, int count) {
  int k = 0;
  for (; k + 8 <= count; k += 8, position += uint64_t(step) * 8) {
    if (BlockInside(values, position, step)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), TableBlockAvx2(data, rows, position, step));
    } else {
      InterpolateTableSse2(out + k, data, values, rows, position, step, 8);
    }
  }
  if (k == count) return;
  // The last few: after a whole block, the last eight again, overlapping it (the same
  // values, stored whole); else a whole block computed aside. Either way only when the
  // taps stay inside the data (the mixing passes between dense events are short, so this
  // part is often most of a call).
  if (k > 0) {
    const uint64_t back = position - uint64_t(step) * uint64_t(8 - (count - k));
    if (BlockInside(values, back, step)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 8), TableBlockAvx2(data, rows, back, step));
      return;
    }
  }
  if (BlockInside(values, position, step)) {
    alignas(16) int16_t block[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), TableBlockAvx2(data, rows, position, step));
    std::copy(block, block + (count - k), out + k);
  } else {
    InterpolateTableSse2(out + k, data, values, rows, position, step, count - k);
  }
}

// Linear interpolation: one gather fetches each output's two neighbouring values as one
// 32-bit word (the first in its low half). The result lies between the two values, so the
// saturating pack changes nothing.
__attribute__((target("avx2"))) void InterpolateLinearAvx2(int16_t* out, const int16_t* data,
                                                           uint64_t position, int64_t step, int count) {
  if (count < 8) return InterpolateLinearLoop(out, data, position, step, count);
  const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i eightSteps = _mm256_set1_epi64x(int64_t(uint64_t(step) * 8));
  __m256i first =
      _mm256_setr_epi64x(int64_t(position), int64_t(position + uint64_t(step)),
                         int64_t(position + uint64_t(step) * 2), int64_t(position + uint64_t(step) * 3));
  __m256i second = _mm256_add_epi64(first, _mm256_set1_epi64x(int64_t(uint64_t(step) * 4)));
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    // The eight positions' low words (weights) and high words (indices).
    const __m256i a = _mm256_permutevar8x32_epi32(first, lowHalves);
    const __m256i b = _mm256_permutevar8x32_epi32(second, lowHalves);
    const __m256i index = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i weight = _mm256_srli_epi32(_mm256_permute2x128_si256(a, b, 0x20), velmo::kFineExtraBits);
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), index, 2);
    const __m256i x0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
    const __m256i x1 = _mm256_srai_epi32(pair, 16);
    const __m256i r = _mm256_add_epi32(
        x0, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(x1, x0), weight), velmo::kFracBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    first = _mm256_add_epi64(first, eightSteps);
    second = _mm256_add_epi64(second, eightSteps);
  }
  InterpolateLinearLoop(out + k, data, position + uint64_t(step) * uint64_t(k), step, count - k);
}

__attribute__((target("avx2"))) inline __m256i Load8Samples(const int16_t* src) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

__attribute__((target("avx2"))) inline void Accumulate(int32_t* dst, __m256i v) {
  __m256i* p = reinterpret_cast<__m256i*>(dst);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), v));
}

// Eight frames of left and right products interleaved into two vectors of four frames.
__attribute__((target("avx2"))) inline void AccumulateStereo(int32_t* dst, __m256i left, __m256i right) {
  const __m256i lo = _mm256_unpacklo_epi32(left, right);
  const __m256i hi = _mm256_unpackhi_epi32(left, right);
  Accumulate(dst, _mm256_permute2x128_si256(lo, hi, 0x20));
  Accumulate(dst + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
}

__attribute__((target("avx2"))) void MixMonoAvx2(int32_t* dst, const int16_t* src, int n, int32_t amp) {
  const __m256i a = _mm256_set1_epi32(amp);
  int i = 0;
  for (; i + 8 <= n; i += 8) Accumulate(dst + i, _mm256_mullo_epi32(Load8Samples(src + i), a));
  for (; i < n; ++i) dst[i] += src[i] * amp;
}

__attribute__((target("avx2"))) void MixStereoAvx2(int32_t* dst, const int16_t* src, int n, int32_t left,
                                                   int32_t right) {
  const __m256i l = _mm256_set1_epi32(left), r = _mm256_set1_epi32(right);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = Load8Samples(src + i);
    AccumulateStereo(dst + 2 * i, _mm256_mullo_epi32(s, l), _mm256_mullo_epi32(s, r));
  }
  for (; i < n; ++i) {
    dst[2 * i] += src[i] * left;
    dst[2 * i + 1] += src[i] * right;
  }
}

__attribute__((target("avx2"))) void MixSideAvx2(int32_t* dst, const int16_t* src, int n, int32_t amp) {
  const __m256i a = _mm256_set1_epi32(amp), zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8)
    AccumulateStereo(dst + 2 * i, _mm256_mullo_epi32(Load8Samples(src + i), a), zero);
  for (; i < n; ++i) dst[2 * i] += src[i] * amp;
}

__attribute__((target("avx2"))) inline __m256i Ramp8(int32_t start, int32_t slope) {
  const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_add_epi32(_mm256_set1_epi32(start), _mm256_mullo_epi32(k, _mm256_set1_epi32(slope)));
}

__attribute__((target("avx2"))) void SlopeMonoAvx2(int32_t* dst, const int16_t* src, int n, int32_t start,
                                                   int32_t slope) {
  __m256i amp = Ramp8(start, slope);
  const __m256i step = _mm256_set1_epi32(int32_t(uint32_t(slope) * 8u));
  int i = 0;
  for (; i + 8 <= n; i += 8, amp = _mm256_add_epi32(amp, step))
    Accumulate(dst + i, _mm256_mullo_epi32(Load8Samples(src + i), amp));
  int32_t a = start + int32_t(uint32_t(slope) * uint32_t(i));
  for (; i < n; ++i, a += slope) dst[i] += src[i] * a;
}

__attribute__((target("avx2"))) void SlopeStereoAvx2(int32_t* dst, const int16_t* src, int n,
                                                     int32_t leftStart, int32_t leftSlope, int32_t rightStart,
                                                     int32_t rightSlope) {
  __m256i l = Ramp8(leftStart, leftSlope), r = Ramp8(rightStart, rightSlope);
  const __m256i lStep = _mm256_set1_epi32(int32_t(uint32_t(leftSlope) * 8u));
  const __m256i rStep = _mm256_set1_epi32(int32_t(uint32_t(rightSlope) * 8u));
  int i = 0;
  for (; i + 8 <= n; i += 8, l = _mm256_add_epi32(l, lStep), r = _mm256_add_epi32(r, rStep)) {
    const __m256i s = Load8Samples(src + i);
    AccumulateStereo(dst + 2 * i, _mm256_mullo_epi32(s, l), _mm256_mullo_epi32(s, r));
  }
  int32_t left = leftStart + int32_t(uint32_t(leftSlope) * uint32_t(i));
  int32_t right = rightStart + int32_t(uint32_t(rightSlope) * uint32_t(i));
  for (; i < n; ++i, left += leftSlope, right += rightSlope) {
    dst[2 * i] += src[i] * left;
    dst[2 * i + 1] += src[i] * right;
  }
}

__attribute__((target("avx2"))) void SlopeSideAvx2(int32_t* dst, const int16_t* src, int n, int32_t start,
                                                   int32_t slope) {
  __m256i amp = Ramp8(start, slope);
  const __m256i step = _mm256_set1_epi32(int32_t(uint32_t(slope) * 8u)), zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8, amp = _mm256_add_epi32(amp, step))
    AccumulateStereo(dst + 2 * i, _mm256_mullo_epi32(Load8Samples(src + i), amp), zero);
  int32_t a = start + int32_t(uint32_t(slope) * uint32_t(i));
  for (; i < n; ++i, a += slope) dst[2 * i] += src[i] * a;
}

__attribute__((target("avx2"))) inline __m256i Div65536Avx2(__m256i v) {
  return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(_mm256_srai_epi32(v, 31), 16)), 16);
}

// The eight amplitudes of a line at frames 0-7, and the line's change over eight frames.
struct RampLanesAvx2 {
  __m256i start, accumulator, startStep, accumulatorStep;
};

__attribute__((target("avx2"))) inline RampLanesAvx2 RampLanes8(const RampLine& line) {
  const int32_t back = int32_t(0u - uint32_t(line.step));
  return {Ramp8(line.start, line.slope), Ramp8(line.accumulator, back),
          _mm256_set1_epi32(int32_t(uint32_t(line.slope) * 8u)),
          _mm256_set1_epi32(int32_t(uint32_t(back) * 8u))};
}

__attribute__((target("avx2"))) inline __m256i NextRampAvx2(RampLanesAvx2& r) {
  const __m256i amp = _mm256_sub_epi32(r.start, Div65536Avx2(r.accumulator));
  r.start = _mm256_add_epi32(r.start, r.startStep);
  r.accumulator = _mm256_add_epi32(r.accumulator, r.accumulatorStep);
  return amp;
}

__attribute__((target("avx2"))) void RampMonoAvx2(int32_t* dst, const int16_t* src, int n, RampLine& line) {
  if (n < 8) return RampMonoLoop(dst, src, n, line);
  RampLanesAvx2 r = RampLanes8(line);
  int i = 0;
  for (; i + 8 <= n; i += 8) Accumulate(dst + i, _mm256_mullo_epi32(Load8Samples(src + i), NextRampAvx2(r)));
  AdvanceRamp(line, i);
  RampMonoLoop(dst + i, src + i, n - i, line);
}

__attribute__((target("avx2"))) void RampStereoAvx2(int32_t* dst, const int16_t* src, int n, RampLine& left,
                                                    RampLine& right) {
  if (n < 8) return RampStereoLoop(dst, src, n, left, right);
  RampLanesAvx2 l = RampLanes8(left), r = RampLanes8(right);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = Load8Samples(src + i);
    AccumulateStereo(dst + 2 * i, _mm256_mullo_epi32(s, NextRampAvx2(l)),
                     _mm256_mullo_epi32(s, NextRampAvx2(r)));
  }
  AdvanceRamp(left, i);
  AdvanceRamp(right, i);
  RampStereoLoop(dst + 2 * i, src + i, n - i, left, right);
}

// Decimation: four sums at once in the lanes of one vector (two stereo frames, or four
// mono ones), each lane adding its products in tap order, so each rounds as the plain loop
// does. Only AVX's plain multiply and add are used: a fused multiply-add would round once
// where the plain loop rounds twice.
__attribute__((target("avx2"))) void DecimateFirAvx2(int32_t* out, const int32_t* in, int frames, int factor,
                                                     int channels, const double* taps) {
  int j = 0;
  const int perVector = 4 / channels;
  if (channels <= 2) {
    for (; j + perVector <= frames; j += perVector) {
      __m256d sum = _mm256_setzero_pd();
      const int32_t* at = in + (factor * j - kFirTaps) * channels;
      const int apart = factor * channels;  // from one output's inputs to the next one's
      for (int k = 0; k < kFirTaps; ++k, at += channels) {
        __m128i x;
        if (channels == 2) {
          x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + apart)));
        } else {
          x = _mm_setr_epi32(at[0], at[apart], at[2 * apart], at[3 * apart]);
        }
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(taps[k]), _mm256_cvtepi32_pd(x)));
      }
      alignas(32) double lanes[4];
      _mm256_store_pd(lanes, sum);
      for (int l = 0; l < 4; ++l) out[j * channels + l] = velmo::TruncateSaturate(lanes[l]);
    }
  }
  if (j < frames)
    PortableMixKernels().decimateFir(out + j * channels, in + factor * j * channels, frames - j, factor,
                                     channels, taps);
}

MixKernels MakeSse2Set() {
  MixKernels k = PortableMixKernels();
  k.name = "sse2";
  k.interpolateTable = InterpolateTableSse2;
  k.rampMono = RampMonoSse2;
  k.rampStereo = RampStereoSse2;
  return k;
}

const MixKernels kAvx2 = {
    "avx2",        InterpolateTableAvx2, InterpolateLinearAvx2, MixMonoAvx2,  MixStereoAvx2,  MixSideAvx2,
    SlopeMonoAvx2, SlopeStereoAvx2,      SlopeSideAvx2,         RampMonoAvx2, RampStereoAvx2, DecimateFirAvx2,
};

}  // namespace

const MixKernels* const* VectorMixKernels() {
  static const MixKernels sse2 = MakeSse2Set();
  static const MixKernels* const* const list = [] {
    static const MixKernels* sets[3] = {};
    int n = 0;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) sets[n++] = &kAvx2;
    if (__builtin_cpu_supports("sse2")) sets[n++] = &sse2;
    return sets;
  }();
  return list;
}

VELMO_ENGINE_END
#else
VELMO_ENGINE_BEGIN

const MixKernels* const* VectorMixKernels() {
  static const MixKernels* const none[1] = {nullptr};
  return none;
}

VELMO_ENGINE_END
#endif
