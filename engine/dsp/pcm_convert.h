// Conversion of 32-bit mix values (full scale ±2^28) to the PCM of the output modes:
// 8-bit unsigned, 16-bit and 24-bit little-endian signed. count is the number of values
// (frames × channels). Every routine may convert in place (out at the start of mix):
// each value is read before any byte of its place is written. Any thread.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

void MixToPcm8(uint8_t* out, const int32_t* mix, int count);
void MixToPcm16(int16_t* out, const int32_t* mix, int count);
void MixToPcm24(uint8_t* out, const int32_t* mix, int count);

VELMO_ENGINE_END
