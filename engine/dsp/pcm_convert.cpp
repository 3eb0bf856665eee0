// PCM conversion of mix values. Stores go through memcpy, so that converting in place
// over the mix buffer stays within the language's aliasing rules.
#include "engine/dsp/pcm_convert.h"

#include <cstring>

#include "engine/core/build_traits.h"

// Scales 32-bit mix values down to 8, 16 or 24 bits by an arithmetic right shift, saturating at
// full scale. Each routine converts groups of four, then up to three leftovers one by one; a count
// of zero or less writes nothing.
VELMO_ENGINE_BEGIN

namespace {

constexpr int32_t kFull = 0x10000000;

inline uint8_t To8(int32_t x) {
  int32_t v = x >> 21;
  v = v < -128 ? -128 : (v > 127 ? 127 : v);
  // Flipping the top bit moves signed to unsigned: -128 becomes 0, 0 becomes 128 and 127 becomes
  // 255.
  return uint8_t(v ^ 0x80);
}

// The range test comes first so the shifted value fits: 0x0FFFFFFF >> 13 is 32767, while
// 0x10000000 would give 32768.
inline int16_t To16(int32_t x) { return x < -kFull ? -32768 : (x >= kFull ? 32767 : int16_t(x >> 13)); }

inline int32_t To24(int32_t x) { return x < -kFull ? -0x800000 : (x >= kFull ? 0x7FFFFF : x >> 5); }

inline void Store24(uint8_t* out, int32_t v) {
  // Splitting by shifts fixes the byte order on any host; -2 is stored as FE FF FF.
  const uint8_t b[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
  std::memcpy(out, b, 3);
}

}  // namespace

void MixToPcm8(uint8_t* out, const int32_t* mix, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint8_t b[4] = {To8(mix[i]), To8(mix[i + 1]), To8(mix[i + 2]), To8(mix[i + 3])};
    std::memcpy(out + i, b, 4);
  }
  for (; i < count; ++i) {
    const uint8_t b = To8(mix[i]);
    std::memcpy(out + i, &b, 1);
  }
}

void MixToPcm16(int16_t* out, const int32_t* mix, int count) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const int16_t v[4] = {To16(mix[i]), To16(mix[i + 1]), To16(mix[i + 2]), To16(mix[i + 3])};
    std::memcpy(bytes + 2 * i, v, sizeof v);
  }
  for (; i < count; ++i) {
    const int16_t v = To16(mix[i]);
    std::memcpy(bytes + 2 * i, &v, sizeof v);
  }
}

void MixToPcm24(uint8_t* out, const int32_t* mix, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // In place, this group's output ends at byte 3i + 12, short of the next unread value at 4i +
    // 16.
    const int32_t v0 = To24(mix[i]), v1 = To24(mix[i + 1]), v2 = To24(mix[i + 2]), v3 = To24(mix[i + 3]);
    Store24(out + 3 * i, v0);
    Store24(out + 3 * i + 3, v1);
    Store24(out + 3 * i + 6, v2);
    Store24(out + 3 * i + 9, v3);
  }
  for (; i < count; ++i) Store24(out + 3 * i, To24(mix[i]));
}

VELMO_ENGINE_END
