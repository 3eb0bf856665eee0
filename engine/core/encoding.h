// The output encoding word of PlayParams and of every output mode: bit 0 stereo; bits 1-2
// the sample width code (0 8-bit unsigned, 1 16-bit, 2 24-bit), as the ini file's "16bit"
// key holds it. Constant data; any thread.
#pragma once

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

enum EncodingBits : int {
  EncodingStereo = 1,
  Encoding16Bit = 2,
  Encoding24Bit = 4,
  EncodingWidthBits = 6,
};

constexpr int EncodingWidthCode(int encoding) { return (encoding & EncodingWidthBits) >> 1; }
constexpr int MakeEncoding(int stereo, int widthCode) {
  return (stereo ? EncodingStereo : 0) | (widthCode << 1);
}

VELMO_ENGINE_END
