/*
 * Draws the panel's copies and fills into an in-memory picture and counts the calls, so that a
 * test can read back single pixels. The constructor loads the sheets that Copy and SheetPixel
 * read. Both drawing calls clip pixel by pixel, and colours enter and leave with red in the low
 * byte.
 */
#include "programs/common/tests/helpers/panel_image_canvas.h"

#include "programs/common/resources/panel_bitmaps.h"

namespace {

uint32_t ToColorRef(QRgb c) {
  // QRgb keeps red in bits 16 to 23, so red and blue trade places: the background qRgb(0x84, 0x84,
  // 0x00) becomes 0x00008484.
  return uint32_t(qRed(c)) | (uint32_t(qGreen(c)) << 8) | (uint32_t(qBlue(c)) << 16);
}

}  // namespace

PanelImageCanvas::PanelImageCanvas()
    : picture(panel::kPictureWidth, panel::kPictureHeight, QImage::Format_RGB32) {
  picture.fill(qRgb(0x84, 0x84, 0x00));
  sheets[Glyphs] = corvane::MakePanelPicture().convertToFormat(QImage::Format_RGB32);
  sheets[ToneMeter] = corvane::MakeToneMeterPicture();
  sheets[DrumMeter] = corvane::MakeDrumMeterPicture();
  sheets[OutputMeter] = corvane::MakeOutputMeterPicture();
  sheets[PortLamps] = corvane::MakePortLampPicture();
}

void PanelImageCanvas::Copy(int x, int y, int cx, int cy, Sheet sheet, int sx, int sy) {
  // Counted per call, even when clipping leaves nothing to draw.
  ++copies;
  const QImage& from = sheets[sheet];
  for (int j = 0; j < cy; ++j)
    for (int i = 0; i < cx; ++i)
      if (from.valid(sx + i, sy + j) && picture.valid(x + i, y + j))
        picture.setPixel(x + i, y + j, from.pixel(sx + i, sy + j));
}

void PanelImageCanvas::Fill(int x, int y, int cx, int cy, uint32_t color) {
  ++fills;
  const QRgb c = qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  for (int j = y; j < y + cy; ++j)
    for (int i = x; i < x + cx; ++i)
      if (picture.valid(i, j)) picture.setPixel(i, j, c);
}

uint32_t PanelImageCanvas::Pixel(int x, int y) const { return ToColorRef(picture.pixel(x, y)); }

uint32_t PanelImageCanvas::SheetPixel(Sheet sheet, int x, int y) const {
  return ToColorRef(sheets[sheet].pixel(x, y));
}
