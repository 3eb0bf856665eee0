/*
 * Blends each colour byte separately in integers, from the face when f equals e to white when f is
 * 0.
 */
#include "programs/common/toolbar_gradient.h"

namespace {

int Blend(int face, int f, int e) { return e > 0 ? 255 - (255 - face) * f / e : face; }

}  // namespace

uint32_t GradientRowColor(int row, int height, uint32_t buttonFace) {
  // Heights 1 and 2 give d = 0, making row 0 white.
  const int d = height / 3;
  int f, e;
  if (row < d) {
    f = d - row;
    e = d;
  } else {
    f = row - d;
    e = height - d;
  }
  const int r = Blend(int(buttonFace & 0xFF), f, e);
  const int g = Blend(int((buttonFace >> 8) & 0xFF), f, e);
  const int b = Blend(int((buttonFace >> 16) & 0xFF), f, e);
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
