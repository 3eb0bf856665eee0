/*
 * Copies and fills rectangles on the target context, silently skipping a sheet that has no
 * picture.
 */
#include "programs/common/device_canvas.h"

void DeviceCanvas::Copy(int x, int y, int cx, int cy, Sheet sheet, int sx, int sy) {
  CDC* from = background_;
  if (sheet != Glyphs) {
    if (sheet >= count_ || !pictures_[sheet]) return;
    // Selects only on a change of sheet, trusting that nobody else selects into this context.
    if (selected_ != sheet) glyphs_->SelectObject(pictures_[sheet]);
    selected_ = sheet;
    from = glyphs_;
  }
  target_->BitBlt(x, y, cx, cy, from, sx, sy, SRCCOPY);
}

void DeviceCanvas::Fill(int x, int y, int cx, int cy, uint32_t color) {
  target_->FillSolidRect(x, y, cx, cy, color);
}
