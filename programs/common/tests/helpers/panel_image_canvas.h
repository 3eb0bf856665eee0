// A panel canvas over plain images, so the panel's drawing can be probed pixel by pixel,
// and a counter of what a refresh drew.
#pragma once
#include <QImage>

#include "programs/common/panel_display.h"

class PanelImageCanvas : public PanelCanvas {
 public:
  // A picture of the panel's size filled with the meter background, and the panel's own
  // glyph, meter and lamp pictures.
  PanelImageCanvas();
  void Copy(int x, int y, int cx, int cy, Sheet sheet, int sx, int sy) override;
  void Fill(int x, int y, int cx, int cy, uint32_t color) override;

  // The picture's pixel as 0x00BBGGRR.
  uint32_t Pixel(int x, int y) const;
  // The sheet's pixel as 0x00BBGGRR.
  uint32_t SheetPixel(Sheet sheet, int x, int y) const;

  QImage picture;
  QImage sheets[5];
  int copies = 0, fills = 0;
};
