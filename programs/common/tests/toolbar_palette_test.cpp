// The colour tables behind the palette helpers and the gradient behind the toolbars, and a
// gradient bar drawing it with and without its owner's palette.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "programs/common/CGradientToolBar.h"
#include "programs/common/dib_palette.h"
#include "programs/common/panel_display.h"
#include "programs/common/resources/panel_bitmaps.h"
#include "programs/common/toolbar_gradient.h"

namespace {

// A non-zero used count wins over compression and depth, and 0xFFFFFFFF comes out as 65536. With a
// used count of 0, compression 3 gives 3 entries, 4 and 5 give none, and the rest follow the
// depth: 2, 16 or 256 colours up to 8 bits, none above.
TEST(DibPalette, ColourCountFollowsUsedCountThenCompressionThenBitCount) {
  struct {
    uint16_t bits;
    uint32_t compression, used;
    int colours;
  } cases[] = {
      {1, 0, 0, 2},   {4, 0, 0, 16}, {8, 0, 0, 256}, {16, 0, 0, 0},
      {24, 0, 0, 0},  {32, 0, 0, 0}, {8, 1, 0, 256}, {4, 2, 0, 16},
      {16, 3, 0, 3},  {32, 3, 0, 3}, {8, 4, 0, 0},   {8, 5, 0, 0},
      {8, 0, 20, 20}, {24, 0, 7, 7}, {4, 2, 3, 3},   {8, 0, 0xFFFFFFFF, 65536},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DibColorCount({c.bits, c.compression, c.used}), c.colours)
        << c.bits << " bits, compression " << c.compression << ", used " << c.used;
}

// The table holds blue, green, red and a fourth byte, so {1, 2, 3, 9} must come out as red 3,
// green 2, blue 1. The 9 would show up in flags if the fourth byte were copied along.
TEST(DibPalette, EntriesTakeRedGreenBlueFromTheTableWithNoFlags) {
  const DibColor table[3] = {{1, 2, 3, 9}, {10, 20, 30, 9}, {0xFF, 0x80, 0x00, 9}};
  const auto colours = DibPaletteColors({8, 0, 3}, table, 3);
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours[0].red, 3);
  EXPECT_EQ(colours[0].green, 2);
  EXPECT_EQ(colours[0].blue, 1);
  EXPECT_EQ(colours[2].red, 0x00);
  EXPECT_EQ(colours[2].blue, 0xFF);
  for (const auto& c : colours) EXPECT_EQ(c.flags, 0);

  // A header that claims more than the table holds gives only what is there.
  EXPECT_EQ(DibPaletteColors({8, 0, 0}, table, 3).size(), 3u);
  // A null table is accepted together with a count of 0.
  EXPECT_TRUE(DibPaletteColors({8, 0, 0}, nullptr, 0).empty());
  // 24-bit pixels carry no table and give no palette.
  EXPECT_TRUE(DibPaletteColors({24, 0, 0}, table, 3).empty());
}

TEST(DibPalette, TrueColourPicturesHaveNoPaletteAndThePanelPictureCarriesItsColours) {
  // 32-bit pixels hold their colours directly, so the colour count is 0.
  QImage rgb(4, 4, QImage::Format_RGB32);
  const auto rgbTable = DibColorTableOf(rgb);
  EXPECT_TRUE(DibPaletteColors(DibHeaderOf(rgb), rgbTable.data(), rgbTable.size()).empty());

  const QImage picture = corvane::MakePanelPicture();
  EXPECT_EQ(picture.size(), QSize(panel::kPictureWidth, panel::kPictureHeight));
  EXPECT_EQ(DibHeaderOf(picture).bitCount, 8);
  const auto table = DibColorTableOf(picture);
  const auto colours = DibPaletteColors(DibHeaderOf(picture), table.data(), table.size());
  ASSERT_FALSE(colours.empty());
  // Every colour the panel fills with must be there for a palette display to show it.
  for (uint32_t wanted : {panel::kMeterBackground, panel::kOutputPeak, panel::kTonePeak, panel::kDrumPeak}) {
    bool found = false;
    // Packed as 0x00BBGGRR, the order the panel constants are compared in.
    for (const auto& c : colours)
      found |= (uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16) == wanted;
    EXPECT_TRUE(found) << std::hex << wanted;
  }
}

// For height 30 and face 0xC0 the white row is 30 / 3 = 10. Row 5 gives 255 - 63 * 5 / 10 = 224
// (0xE0) and row 29 gives 255 - 63 * 19 / 20 = 196 (0xC4), so the bottom stops just short of the
// face. Heights 1 and 2 start at white. The three bytes of kWarm differ, so swapped channels would
// show.
TEST(ToolbarGradient, RowsAtKnownPlaces) {
  constexpr uint32_t kGrey = 0xC0C0C0, kWarm = 0xC8D0D4;  // 0x00BBGGRR
  struct {
    int height, row;
    uint32_t face, colour;
  } cases[] = {
      {30, 0, kGrey, kGrey},     {30, 5, kGrey, 0xE0E0E0},  {30, 10, kGrey, 0xFFFFFF},
      {30, 20, kGrey, 0xE0E0E0}, {30, 29, kGrey, 0xC4C4C4}, {23, 0, kGrey, kGrey},
      {23, 3, kGrey, 0xDBDBDB},  {23, 7, kGrey, 0xFFFFFF},  {23, 22, kGrey, 0xC4C4C4},
      {30, 5, kWarm, 0xE4E8EA},  {2, 0, kGrey, 0xFFFFFF},   {2, 1, kGrey, 0xE0E0E0},
      {1, 0, kGrey, 0xFFFFFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GradientRowColor(c.row, c.height, c.face), c.colour)
        << "height " << c.height << " row " << c.row;
}

// The face is grey, so the low byte can stand for all three channels.
TEST(ToolbarGradient, BrightensToAThirdThenDarkensForEveryHeight) {
  constexpr uint32_t kFace = 0x808080;
  for (int height = 1; height <= 64; ++height) {
    const int third = height / 3;
    for (int row = 1; row < height; ++row) {
      const int previous = int(GradientRowColor(row - 1, height, kFace) & 0xFF);
      const int here = int(GradientRowColor(row, height, kFace) & 0xFF);
      // The row at a third is the white one, so it still counts as rising.
      if (row <= third) {
        EXPECT_GE(here, previous) << height << "/" << row;
      } else {
        EXPECT_LE(here, previous) << height << "/" << row;
      }
      EXPECT_GE(here, 0x80);
    }
    EXPECT_EQ(GradientRowColor(third, height, kFace), 0xFFFFFFu) << height;
    // Below height 3, row 0 is itself the white row and the face colour does not appear.
    if (third > 0) {
      EXPECT_EQ(GradientRowColor(0, height, kFace), kFace) << height;
    }
  }
}

// A null palette and one without entries both leave the gradient unchanged; otherwise each row
// takes the nearest entry. White is nearest for every row when the other choice is the dark red,
// while a palette of red alone turns even the white row red.
TEST(GradientToolBar, RowsFollowTheGradientOrTheNearestEntryOfTheOwnersPalette) {
  static char name[] = "toolbar_palette_test";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  CPalette empty;
  CPalette twoColours;  // a red no row comes near, and white
  twoColours.CreatePalette({{200, 0, 0, 0}, {255, 255, 255, 0}});
  CPalette onlyRed;
  onlyRed.CreatePalette({{200, 0, 0, 0}});
  struct {
    CPalette* palette;
    bool snapped;
    COLORREF only;
  } cases[] = {{nullptr, false, 0},
               {&empty, false, 0},
               {&twoColours, true, RGB(255, 255, 255)},
               {&onlyRed, true, RGB(200, 0, 0)}};
  for (const auto& c : cases) {
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, nullptr, WS_POPUP, CRect(0, 0, 60, 30), nullptr, 0));
    CGradientToolBar bar;
    bar.SetPalette(c.palette);
    ASSERT_TRUE(bar.CreateAsBackground(&host));
    const QImage picture = bar.GetWidget()->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(60, 30)) << "the bar covers its parent";
    for (int row = 0; row < 30; ++row) {
      const COLORREF expected = c.snapped ? c.only : GradientRowColor(row, 30, face);
      // Both end columns are read, to show that a row's colour spans the whole width.
      EXPECT_EQ(ArgbToColorRef(picture.pixel(0, row)), expected) << row;
      EXPECT_EQ(ArgbToColorRef(picture.pixel(59, row)), expected) << row;
    }
    // The child bar goes first, while its parent window still exists.
    bar.DestroyWindow();
    host.DestroyWindow();
  }
}

}  // namespace
