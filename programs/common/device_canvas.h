// The display panel's drawing on a device context: digits come from the background
// context (the panel picture), meters and lamps through the glyph context, into which the
// picture of each sheet is selected as it is needed. User-interface thread.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/panel_display.h"

class DeviceCanvas : public PanelCanvas {
 public:
  // pictures[s] is the bitmap of sheet s (index Glyphs unused); count sheets at most.
  DeviceCanvas(CDC* target, CDC* background, CDC* glyphs, CBitmap* const* pictures, int count)
      : target_(target), background_(background), glyphs_(glyphs), pictures_(pictures), count_(count) {}
  void Copy(int x, int y, int cx, int cy, Sheet sheet, int sx, int sy) override;
  void Fill(int x, int y, int cx, int cy, uint32_t color) override;

 private:
  CDC* target_;
  CDC* background_;
  CDC* glyphs_;
  CBitmap* const* pictures_;
  int count_;
  int selected_ = -1;
};
