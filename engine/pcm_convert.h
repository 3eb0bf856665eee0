// Mix values (32-bit signed, full scale 2^28) to the PCM of the output: 8-bit unsigned,
// 16-bit signed or 24-bit signed packed in three bytes, little-endian. count is the
// number of values (frames times channels). out may be the mix buffer itself: no
// routine writes past what it has already read.
#pragma once
#include <cstdint>

void MixToPcm8(uint8_t* out, const int32_t* mix, int count);
void MixToPcm16(int16_t* out, const int32_t* mix, int count);
void MixToPcm24(uint8_t* out, const int32_t* mix, int count);
