#include "player/palette_bitmaps.h"

#include <QImage>

CPalette* LoadDisplayPalette(CPalette* palette) {
  CClientDC screen(nullptr);
  if (!(screen.GetDeviceCaps(RASTERCAPS) & RC_PALETTE)) return nullptr;
  return palette;
}

CBitmap* LoadPaletteBitmap(CPalette*, UINT id, CBitmap* bitmap) {
  const QImage image = LoadBitmapResource(id);
  if (image.isNull()) return nullptr;
  if (!bitmap) bitmap = new CBitmap;
  // A bitmap of the display's own format, which contexts can draw on.
  bitmap->Attach(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  return bitmap;
}
