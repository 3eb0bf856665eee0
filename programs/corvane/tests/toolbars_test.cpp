// The toolbars in the running player: the gradient behind the command bar and the panel,
// the rewind and forward buttons that repeat while held, and the palette helpers on a
// true-colour display.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "programs/common/palette_bitmaps.h"
#include "programs/common/toolbar_gradient.h"
#include "programs/corvane/resources/corvane_ids.h"
#include "programs/corvane/tests/helpers/corvane_harness.h"

using namespace corvane;

namespace {

CPoint CenterOf(const CToolBar& bar, UINT id) {
  CRect r;
  bar.GetItemRect(bar.CommandToIndex(id), &r);
  return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

LPARAM At(CPoint p) { return MAKELPARAM(p.x, p.y); }

class ToolbarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SetIni("Movement", "PlayAuto", "0");
    harness.SetIni("Movement", "Repeat", "0");
    harness.SetIni("Movement", "Random", "0");
  }
  CorvaneHarness harness;
};

TEST_F(ToolbarsTest, CommandBarAndPanelStandOnTheGradient) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  CorvaneHarness::PumpFor(50);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);

  // Right of the command bar's last button nothing but the background is drawn.
  const QImage command = f.m_wndCommandBar.GetWidget()->grab().toImage();
  CRect last;
  f.m_wndCommandBar.GetItemRect(f.m_wndCommandBar.GetCount() - 1, &last);
  const int x = last.right + 20;
  ASSERT_LT(x, command.width());
  for (int row = 0; row < command.height() - 1; ++row)  // the bottom row is the bar's border
    EXPECT_EQ(ArgbToColorRef(command.pixel(x, row)), GradientRowColor(row, command.height(), face)) << row;

  // The panel's background bar covers the whole panel, beneath its controls.
  const QImage panel = f.m_wndPanelBar.GetWidget()->grab().toImage();
  CRect picture;
  f.m_wndPanelBar.m_wndPicture.GetWindowRect(&picture);
  f.m_wndPanelBar.ScreenToClient(&picture);
  const int between = picture.right + 4;
  for (int row : {0, panel.height() / 3, picture.bottom - 2})
    EXPECT_EQ(ArgbToColorRef(panel.pixel(between, row)), GradientRowColor(row, panel.height(), face)) << row;
}

TEST_F(ToolbarsTest, HeldFlagFollowsTheLeftButtonOnRewindAndForward) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  CMainToolBar& bar = f.m_wndToolBar;
  struct {
    UINT button;
    WPARAM keys;
    int held;
  } cases[] = {
      {ID_REWIND, MK_LBUTTON, 1},
      {ID_FORWARD, MK_LBUTTON, 1},
      {ID_PLAY, MK_LBUTTON, 0},
      {ID_NEXT, MK_LBUTTON, 0},
      {ID_REWIND, MK_LBUTTON | MK_SHIFT, 0},
      {ID_FORWARD, MK_LBUTTON | MK_RBUTTON, 0},
  };
  for (const auto& c : cases) {
    f.m_held = 0;
    bar.SendMessage(WM_LBUTTONDOWN, c.keys, At(CenterOf(bar, c.button)));
    EXPECT_EQ(f.m_held, c.held) << c.button << " keys " << c.keys;
    // Sliding off the button keeps it held until the button goes up anywhere.
    bar.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(CPoint(2, 2)));
    EXPECT_EQ(f.m_held, c.held);
    bar.SendMessage(WM_LBUTTONUP, 0, At(CPoint(2, 2)));
    EXPECT_EQ(f.m_held, 0);
  }

  // The buttons are found where the bar lays them out, also right after their size changed.
  bar.SetSizes(CSize(40, 30), CSize(20, 17));
  CRect rewind, forward;
  bar.GetItemRect(bar.CommandToIndex(ID_REWIND), &rewind);
  bar.GetItemRect(bar.CommandToIndex(ID_FORWARD), &forward);
  EXPECT_EQ(rewind.Width(), 40);
  EXPECT_TRUE(bar.IsOverRewindButton(CPoint(rewind.right - 1, rewind.bottom - 1)));
  EXPECT_FALSE(bar.IsOverRewindButton(CPoint(rewind.right, rewind.top)));
  EXPECT_FALSE(bar.IsOverForwardButton(CPoint(rewind.left, rewind.top)));
  EXPECT_TRUE(bar.IsOverForwardButton(CPoint(forward.left, forward.top)));
}

TEST_F(ToolbarsTest, HoldingForwardStepsOnlyWhileTheCursorIsOverIt) {
  const std::string song = harness.WriteSong("long.mid", 240);
  ASSERT_TRUE(harness.Start({song}));
  CMainFrame& f = *harness.Frame();
  CMainToolBar& bar = f.m_wndToolBar;
  harness.Command(ID_PLAY);
  ASSERT_TRUE(CorvaneHarness::PumpUntil([] { return Engine.PositionSeconds > 0; }));

  CPoint over = CenterOf(bar, ID_FORWARD);
  bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(over));
  bar.ClientToScreen(&over);
  SetCursorPosForTesting(over);
  // The null device plays in real time: only the steps can gain 8 s within 4 s.
  const int start = Engine.PositionSeconds;
  EXPECT_TRUE(CorvaneHarness::PumpUntil([start] { return Engine.PositionSeconds >= start + 8; }, 4000));

  // Slid off: still held, but nothing is posted.
  CPoint off(2, 2);
  bar.ClientToScreen(&off);
  SetCursorPosForTesting(off);
  CorvaneHarness::PumpFor(100);
  const int slid = Engine.PositionSeconds;
  CorvaneHarness::PumpFor(1000);
  EXPECT_EQ(f.m_held, 1);
  EXPECT_LE(Engine.PositionSeconds - slid, 3);
  bar.SendMessage(WM_LBUTTONUP, 0, At(CPoint(2, 2)));
  EXPECT_EQ(f.m_held, 0);
  harness.Command(ID_STOP);
}

TEST_F(ToolbarsTest, PaletteStepsAreNoOpsOnTrueColourAndTheBitmapsStillLoad) {
  ASSERT_TRUE(harness.Start());
  CMainFrame& f = *harness.Frame();
  EXPECT_TRUE(f.m_palette.IsNull());
  EXPECT_EQ(GetFramePalette(), nullptr);
  CPalette kept;
  kept.CreatePalette({{1, 2, 3, 0}});
  EXPECT_EQ(LoadDisplayPalette(&kept, IDB_PANEL), nullptr);
  ASSERT_EQ(kept.Entries().size(), 1u) << "the object is left as it was";

  CPanelBar& panel = f.m_wndPanelBar;
  EXPECT_EQ(panel.m_bmpBackground.GetSize(), CSize(634, 68));
  for (CBitmap* meter : {&panel.m_bmpToneMeter, &panel.m_bmpDrumMeter, &panel.m_bmpOutputMeter})
    EXPECT_EQ(meter->GetSize(), CSize(8, 40));
  EXPECT_EQ(panel.m_bmpPortLamps.GetSize(), CSize(125, 10));
  EXPECT_FALSE(f.RealizeFramePalette());
}

TEST(PaletteBitmaps, PalettesAndBitmapsReplaceWhatTheObjectHeld) {
  static char name[] = "palette_test";
  static char* argv[] = {name, nullptr};
  AfxInitApplication(1, argv);
  RegisterCorvaneResources();

  const DibColor table[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}};
  CPalette palette;
  palette.CreatePalette({{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}});
  EXPECT_EQ(CreateDibPalette({1, 0, 0}, table, 2, &palette), &palette);
  ASSERT_EQ(palette.Entries().size(), 2u);
  EXPECT_EQ(palette.Entries()[0].peRed, 255);
  EXPECT_EQ(palette.Entries()[1].peBlue, 255);
  // No colours: nothing is built and the object keeps its palette.
  EXPECT_EQ(CreateDibPalette({24, 0, 0}, table, 2, &palette), nullptr);
  EXPECT_EQ(palette.Entries().size(), 2u);
  std::unique_ptr<CPalette> fresh(CreateDibPalette({1, 0, 0}, table, 2, nullptr));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Entries().size(), 2u);

  CBitmap bitmap;
  bitmap.CreateBitmap(3, 3);
  EXPECT_EQ(LoadPaletteBitmap(nullptr, IDB_TONE_METER, &bitmap), &bitmap);
  EXPECT_EQ(bitmap.GetSize(), CSize(8, 40));
  EXPECT_EQ(LoadPaletteBitmap(nullptr, 9999, &bitmap), nullptr);
  EXPECT_EQ(bitmap.GetSize(), CSize(8, 40)) << "a missing resource leaves the bitmap";
  std::unique_ptr<CBitmap> lamps(LoadPaletteBitmap(nullptr, IDB_PORT_LAMPS, nullptr));
  ASSERT_TRUE(lamps);
  EXPECT_EQ(lamps->GetSize(), CSize(125, 10));
  // The 8-bit panel picture loads as display pixels of the same colours.
  std::unique_ptr<CBitmap> picture(LoadPaletteBitmap(nullptr, IDB_PANEL, nullptr));
  ASSERT_TRUE(picture);
  const QImage source = LoadBitmapResource(IDB_PANEL);
  EXPECT_EQ(picture->Image()->pixel(12, 20), source.pixel(12, 20));
  EXPECT_NE(picture->Image()->format(), QImage::Format_Indexed8);
}

}  // namespace
