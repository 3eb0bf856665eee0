// Searching text by characters of the active code page, so that the trail byte of a
// double-byte character is never taken for a '\' or a '/'.
#include "engine/core/build_traits.h"
#include "engine/runtime/runtime.h"

VELMO_ENGINE_BEGIN

const char* FindLastMbcsChar(const char* text, unsigned int character) {
  if (!text) return nullptr;
  const char* found = nullptr;
  const char* p = text;
  while (*p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!IsLeadByte(c)) {
      if (c == character) found = p;
      ++p;
      continue;
    }
    if (p[1] == '\0') break;  // a lead byte without its trail ends the text
    const size_t n = CharLength(p);
    // A multibyte character compares as its bytes in order: lead * 256 + trail.
    unsigned int value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    if (value == character) found = p;
    p += n;
  }
  return found;
}

VELMO_ENGINE_END
