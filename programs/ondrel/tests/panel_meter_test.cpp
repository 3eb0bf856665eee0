// The output meter of the studio's panel: bar lengths of levels, the full-scale mark, and
// the peak mark that walks back one pixel a refresh.
#include <gtest/gtest.h>

#include "programs/common/tests/helpers/panel_image_canvas.h"
#include "programs/ondrel/COndrelPanelBar.h"

namespace {

constexpr uint32_t kBar = 0x00E000, kFullScale = 0x0000FF, kBackground = 0x008484, kPeak = 0x80FF80;
constexpr int kLeft = 0, kBottom = 40;

int Y(int side) { return kBottom - 20 + 1 + 9 * side; }
// The length of the bar drawn on the side's row: the pixels of the bar colour (or the
// full-scale mark) from its start.
int DrawnLength(const PanelImageCanvas& canvas, int side) {
  int n = 0;
  while (n < 40) {
    const uint32_t p = canvas.Pixel(kLeft + 9 + n, Y(side) + 4);
    if (p != kBar && p != kFullScale) break;
    ++n;
  }
  return n;
}

TEST(OndrelPanelMeter, LevelsGiveTheirLengths) {
  const struct {
    int level, length;
  } cases[] = {{0, 0}, {1, 1}, {16384, 20}, {32767, 40}, {32768, 40}, {-5, 0}, {99999, 40}};
  for (const auto& c : cases) {
    EXPECT_EQ(OutputMeterLength(c.level), c.length) << c.level;
    PanelImageCanvas canvas;
    PanelDisplay::Meter meter;
    DrawOutputMeter(canvas, meter, c.level, 1, kLeft, kBottom);
    EXPECT_EQ(DrawnLength(canvas, 1), c.length) << c.level;
    EXPECT_EQ(meter.height, c.length);
  }
  // A full bar ends in the three pixels of the full-scale mark; the left row is untouched.
  PanelImageCanvas canvas;
  PanelDisplay::Meter meter;
  DrawOutputMeter(canvas, meter, 32767, 0, kLeft, kBottom);
  EXPECT_EQ(canvas.Pixel(kLeft + 9 + 36, Y(0)), kBar);
  for (int x = 37; x < 40; ++x) EXPECT_EQ(canvas.Pixel(kLeft + 9 + x, Y(0)), kFullScale);
  EXPECT_EQ(canvas.Pixel(kLeft + 9, Y(0) + 7), kBar);
  EXPECT_EQ(canvas.Pixel(kLeft + 9, Y(0) + 8), canvas.Pixel(kLeft + 9, Y(1) + 8)) << "8 pixels high";
}

TEST(OndrelPanelMeter, AfterALoudSongThePeakWalksBackAPixelATick) {
  PanelImageCanvas canvas;
  PanelDisplay::Meter meter;
  DrawOutputMeter(canvas, meter, 16384, 0, kLeft, kBottom);
  ASSERT_EQ(meter.peak, 20);
  // Silence: the bar goes at once, the mark stands just after a bar one shorter each tick.
  for (int peak = 19; peak >= 1; --peak) {
    DrawOutputMeter(canvas, meter, 0, 0, kLeft, kBottom);
    EXPECT_EQ(DrawnLength(canvas, 0), 0);
    EXPECT_EQ(meter.peak, peak);
    EXPECT_EQ(canvas.Pixel(kLeft + 9 + peak, Y(0)), kPeak) << peak;
    EXPECT_EQ(canvas.Pixel(kLeft + 9 + peak + 1, Y(0)), kBackground) << peak;
  }
  DrawOutputMeter(canvas, meter, 0, 0, kLeft, kBottom);
  EXPECT_EQ(meter.peak, 0);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(canvas.Pixel(kLeft + 9 + x, Y(0)), kBackground) << x;
}

}  // namespace
