// The reverb and chorus type rows: for each effect type the sound path lengths, divisors,
// levels, reverb time and chorus feedback that the effects turn into delays and feeds.
// Constant data; any thread.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

struct EffectType {
  int32_t reverbDistance;  // millimetres of sound path; delay = distance / 340 m/s
  int32_t reverbDivisor;
  uint8_t reverbLevel;
  uint8_t reverbTime;
  uint8_t reserved1[2];
  int32_t chorusDistance;  // chorus delay, in the same units
  int32_t chorusDivisor;
  uint8_t chorusLevel;
  uint8_t chorusFeedback;
  uint8_t reserved2[2];
};
static_assert(sizeof(EffectType) == 24, "six ints' worth of row");

constexpr int kEffectTypes = 6;
extern const EffectType EffectTypeTable[kEffectTypes];

// The row of a reverb or chorus type: reverb types 6 and above use row 4, chorus types 6
// and above row 2.
inline const EffectType& ReverbTypeRow(int type) { return EffectTypeTable[type >= 0 && type < 6 ? type : 4]; }
inline const EffectType& ChorusTypeRow(int type) { return EffectTypeTable[type >= 0 && type < 6 ? type : 2]; }

VELMO_ENGINE_END
