// The engine's numeric conventions, in one place. Every engine file that does
// sample arithmetic includes this header.
//
// - Sample positions and steps are 20.12 fixed point; mix values are 32-bit
//   signed with full scale 2^28 and become 8-, 16- or 24-bit PCM only at output.
// - Sample clocks, tick stamps and a few accumulators are allowed to wrap. The
//   whole build compiles with -fwrapv, so signed overflow is two's-complement;
//   the helpers below still make a deliberate wrap visible where it happens.
// - Products that can leave 32 bits (ramp set-up, seek positions, meter sums)
//   are formed in 64 bits with the Mul64 helpers and narrowed on purpose.
// - Per-control-period work may use doubles. Every engine thread calls
//   SetFpuChopRounding() (platform/base) first, so double-to-int conversions
//   done through the FPU rounding mode (lrint, nearbyint) truncate toward zero,
//   the same on every thread. Plain casts truncate anyway.
// Pure functions; any thread.
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

// The engine's results must be the same on every machine and every build; the
// relaxed floating-point rules would reorder sums and flush denormals.
#if defined(__FAST_MATH__)
#error "the engine must not be built with -ffast-math"
#endif
static_assert(static_cast<int32_t>(0xFFFFFFFFu) == -1, "two's-complement integers");
static_assert((-8 >> 1) == -4, "arithmetic right shift of negative values");

namespace velmo {

// 20.12 fixed point of sample positions and steps.
constexpr int kFracBits = 12;
constexpr int32_t kFracOne = int32_t(1) << kFracBits;
constexpr int32_t kFracMask = kFracOne - 1;
// Inside the resampler and the voice, positions and steps carry 32 fraction bits, so
// that a step's rounding does not set the pitch at high internal rates; the table phase
// and the linear weight are the top 12 of them. Everything stored or shared stays 20.12.
constexpr int kFineBits = 32;
constexpr int kFineExtraBits = kFineBits - kFracBits;
// The 20.12 position of a fine one, and the 12-bit phase of a fine position.
constexpr uint32_t CoarsePosition(uint64_t fine) { return uint32_t(fine >> kFineExtraBits); }
constexpr int32_t FinePhase(uint64_t fine) { return int32_t(fine >> kFineExtraBits) & kFracMask; }
// Full scale of a mix value.
constexpr int kMixBits = 28;
constexpr int32_t kMixFullScale = int32_t(1) << kMixBits;

// Narrow a 64-bit value to 32 bits, saturating.
constexpr int32_t Saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}
// Truncating conversion of a double that stays defined for values no int32 holds
// (saturating; NaN gives 0).
constexpr int32_t TruncateSaturate(double v) {
  return !(v == v) ? 0 : (v >= 2147483647.0 ? INT32_MAX : (v <= -2147483648.0 ? INT32_MIN : int32_t(v)));
}
constexpr int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace velmo

VELMO_ENGINE_END
