// Control bars and frames: toolbar layout, clicks and idle states, status-bar panes, the
// stacking of docked bars, the recent-file list, and drawing with COLORREF colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/ui/ui.h"

namespace {

// Creates a frame with two toolbars and a status bar from an in-memory resource table, drives it
// with sent messages, and checks geometry, command routing and pane text. The suite registers the
// resources once; each BarsTest then gets its own frame, sized and laid out before the test body
// runs. Clicks and state queries both arrive in Frame::HandleMessage as WM_COMMAND and are told
// apart there, so the vector of commands holds real clicks and no queries. The recent-file and
// drawing tests need no frame.
constexpr UINT kBar = 600, kStrip = 601, kFirst = 200, kSecond = 201, kThird = 202, kPane = 603;

QImage Strip() {
  QImage image(3 * 16, 15, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(16, 0, 16, 15, Qt::blue);
  return image;
}

const ResourceTable& Resources() {
  static const ResourceTable table = [] {
    ResourceTable t;
    // The separator takes no cell of the strip, so three 16-pixel cells serve four items: kThird
    // is item 3 but image 2.
    t.toolbars[kBar] = {kStrip, 16, 15, {kFirst, ID_SEPARATOR, kSecond, kThird}};
    t.bitmaps[kStrip] = &Strip;
    t.strings[kPane] = "0123456789";
    // The part before the line break is what the message pane shows during fly-by.
    t.strings[kFirst] = "Does the first thing\nFirst";
    t.strings[AFX_IDS_IDLEMESSAGE] = "Ready";
    return t;
  }();
  return table;
}

class Frame : public CFrameWnd {
 public:
  // Returning -1 from WM_CREATE makes the window's creation fail, so a bar that cannot be built
  // stops the fixture at LoadFrame.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CREATE) {
      if (!toolbar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_FLYBY, CRect(), 1) ||
          !toolbar.LoadToolBar(kBar))
        return -1;
      const UINT panes[] = {ID_SEPARATOR, kPane};
      if (!status.Create(this) || !status.SetIndicators(panes, 2)) return -1;
      // Created last on purpose: the stacking test needs a top bar that is younger than the status
      // bar.
      if (!second.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(), 2) ||
          !second.LoadToolBar(kBar))
        return -1;
      return 0;
    }
    if (message == WM_COMMAND) {
      // Null for a real command; otherwise the object that receives the item's state. Both cases
      // return 1 for handled, and an unhandled id goes on to the base class, which leaves its
      // button disabled.
      CCmdUI* ui = CommandStateQuery(wParam, lParam);
      switch (CommandId(wParam)) {
        case kFirst:
          if (ui)
            ui->SetCheck(firstChecked);
          else
            commands.push_back(kFirst);
          return 1;
        case kSecond:
          if (ui)
            ui->Enable(false);
          else
            commands.push_back(kSecond);
          return 1;
        default:
          break;  // kThird has no handler
      }
    }
    return CFrameWnd::HandleMessage(message, wParam, lParam);
  }
  // The frame is a member of the fixture, so it must not delete itself when its window goes, as
  // MFC's CFrameWnd does here.
  void PostNcDestroy() override {}
  CToolBar toolbar, second;
  CStatusBar status;
  std::vector<UINT> commands;
  int firstChecked = 0;
};

class BarsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterResources(&Resources());
  }
  void SetUp() override {
    ASSERT_TRUE(frame.LoadFrame(0, WS_CAPTION | WS_SYSMENU));
    frame.MoveWindow(CRect(0, 0, 300, 200));
    frame.RecalcLayout();
  }
  void TearDown() override { frame.DestroyWindow(); }
  // Presses and releases at one point, 2 pixels inside the item's corner. Going through the bar's
  // own mouse messages means a disabled button can refuse the click.
  void Click(CToolBar& bar, int index) {
    CRect r;
    bar.GetItemRect(index, &r);
    const LPARAM at = MAKELPARAM(r.left + 2, r.top + 2);
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    bar.SendMessage(WM_LBUTTONUP, 0, at);
  }
  Frame frame;
};

TEST_F(BarsTest, ToolbarLaysOutButtonsAndSeparators) {
  CToolBar& bar = frame.toolbar;
  ASSERT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.GetButtonSize(), CSize(23, 22));  // image plus the button's margins
  CRect a, s, b;
  bar.GetItemRect(0, &a);
  bar.GetItemRect(1, &s);
  bar.GetItemRect(2, &b);
  EXPECT_EQ(a.Width(), 23);
  EXPECT_EQ(s.Width(), CToolBar::kSeparatorWidth);
  EXPECT_EQ(b.left, a.right + CToolBar::kSeparatorWidth);
  // Three buttons and the separator make 3 * 23 + 8 = 77 pixels, to which a border is added on
  // both sides.
  EXPECT_EQ(bar.CalcFixedLayout(false, true),
            CSize(3 * 23 + 8 + 2 * CToolBar::kBorder, 22 + 2 * CToolBar::kBorder + 1));
  // A stretched bar asks for this fixed width whatever its buttons need; the frame cuts it to the
  // client area.
  EXPECT_EQ(bar.CalcFixedLayout(true, true).cx, 32767);
  int image = -1;
  bar.GetButtonInfo(bar.CommandToIndex(kThird), nullptr, nullptr, &image);
  EXPECT_EQ(image, 2);
  bar.SetSizes(CSize(28, 23), CSize(16, 15));
  // Item 1 is the separator. Without it kSecond moves from index 2 to 1 and starts right after the
  // first button, at the border plus the new width of 28.
  ASSERT_TRUE(bar.DeleteButton(1));
  bar.GetItemRect(1, &b);
  EXPECT_EQ(b.left, 28 + CToolBar::kBorder);
  EXPECT_EQ(bar.CommandToIndex(kSecond), 1);
}

TEST_F(BarsTest, ClicksCommandTheFrameAndIdleTimeAsksTheStates) {
  Click(frame.toolbar, 0);
  // kSecond still takes this click because no state has been asked yet; the update below disables
  // it, so the order matters.
  Click(frame.toolbar, 2);
  EXPECT_EQ(frame.commands, (std::vector<UINT>{kFirst, kSecond}));
  frame.firstChecked = 1;
  frame.UpdateControlBarsCmdUI();
  EXPECT_TRUE(frame.toolbar.IsButtonChecked(kFirst));
  EXPECT_FALSE(frame.toolbar.IsButtonEnabled(kSecond));
  EXPECT_FALSE(frame.toolbar.IsButtonEnabled(kThird));  // no handler
  // A disabled button takes no click.
  Click(frame.toolbar, 2);
  EXPECT_EQ(frame.commands.size(), 2u);
  // Fly-by help shows the command's text in the message pane while the pointer is over it.
  CRect r;
  frame.toolbar.GetItemRect(0, &r);
  frame.toolbar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(r.left + 1, r.top + 1));
  EXPECT_EQ(frame.status.GetPaneText(0), "Does the first thing");
  frame.toolbar.SendMessage(WM_MOUSELEAVE);
  EXPECT_EQ(frame.status.GetPaneText(0), "Ready");
}

TEST_F(BarsTest, DockedBarsStackAndLeaveTheRestOfTheClientArea) {
  const int tool = frame.toolbar.CalcFixedLayout(false, true).cy;
  const int status = frame.status.CalcFixedLayout(false, true).cy;
  CRect rest;
  frame.RepositionBars(&rest, true);
  CRect client;
  frame.GetClientRect(&client);
  EXPECT_EQ(rest, CRect(0, 2 * tool, client.right, client.bottom - status));
  CRect second;
  frame.second.GetWindowRect(&second);
  frame.ScreenToClient(&second);
  EXPECT_EQ(second, CRect(0, tool, client.right, 2 * tool));  // created after the status bar, still on top
  // Hiding the first bar gives its row back, so the top of the rest falls from 2 * tool to tool.
  frame.ShowControlBar(&frame.toolbar, false);
  frame.RepositionBars(&rest, true);
  EXPECT_EQ(rest.top, tool);
  EXPECT_FALSE(frame.toolbar.IsVisible());
  // Too small a frame leaves a negative height: by that much the bars do not fit.
  frame.MoveWindow(CRect(0, 0, 300, frame.MenuBarHeight() + tool));
  frame.RepositionBars(&rest, true);
  // The client area is now one toolbar high. The second bar takes all of it, giving top = tool and
  // bottom = tool - status.
  EXPECT_EQ(rest.Height(), -status);
}

TEST_F(BarsTest, StatusBarPanesKeepTheirWidthsAndTheMessagePaneStretches) {
  CStatusBar& bar = frame.status;
  ASSERT_EQ(bar.GetPaneCount(), 2);
  UINT id, style;
  int width;
  bar.GetPaneInfo(1, &id, &style, &width);
  EXPECT_EQ(id, kPane);
  EXPECT_EQ(width, bar.TextWidth("0123456789"));
  CRect message, pane;
  bar.GetItemRect(0, &message);
  bar.GetItemRect(1, &pane);
  CRect client;
  bar.GetClientRect(&client);
  // The pane's rectangle is 4 pixels wider than the text width that GetPaneInfo reports.
  EXPECT_EQ(pane.Width(), width + 4);
  EXPECT_GT(message.Width(), pane.Width());
  EXPECT_LE(pane.right, client.right);
  EXPECT_TRUE(bar.SetPaneText(1, "song"));
  EXPECT_EQ(bar.GetPaneText(1), "song");
  EXPECT_FALSE(bar.SetPaneText(5, "nowhere"));
}

TEST(RecentFiles, NewestFirstWithoutDoublesUpToItsSize) {
  CRecentFileList list(0, "Recent File List", "File%d", 3, 30);
  // After the third name the list is A.MID, b; after the fourth c, A.MID, b. The fifth pushes b
  // out, since the size is 3.
  for (const char* p : {"/a.mid", "/b.mid", "/A.MID", "/c.mid", "/d.mid"}) list.Add(p);
  ASSERT_EQ(list.GetSize(), 3);
  EXPECT_EQ(list[0], "/d.mid");
  EXPECT_EQ(list[1], "/c.mid");
  EXPECT_EQ(list[2], "/A.MID");  // the same file again moved to the front and took its new name
  list.Remove(0);
  EXPECT_EQ(list[0], "/c.mid");
}

TEST(RecentFiles, DisplayNamesKeepTheFileName) {
  EXPECT_EQ(AbbreviatePath("/short.mid", 30), "/short.mid");
  const std::string longPath = "/home/someone/music/collection/2024/song.mid";
  const std::string shown = AbbreviatePath(longPath, 30);
  EXPECT_LE(shown.size(), 30u);
  EXPECT_EQ(shown.substr(shown.size() - 9), "/song.mid");
  EXPECT_NE(shown.find("..."), std::string::npos);
  // The file name alone has 44 characters, so there is no room for a folder or dots: it is cut to
  // its first 30, losing the extension.
  EXPECT_EQ(AbbreviatePath("/x/" + std::string(40, 'n') + ".mid", 30), std::string(30, 'n'));
}

TEST(Drawing, ColorsKeepTheirOrderThroughQt) {
  // A COLORREF keeps red in the lowest byte, while Qt's ARGB keeps blue there, so the conversion
  // swaps the two and sets alpha to FF.
  EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x00563412u);
  EXPECT_EQ(ColorRefToArgb(RGB(0x12, 0x34, 0x56)), 0xFF123456u);
  EXPECT_EQ(ArgbToColorRef(0xFF123456u), RGB(0x12, 0x34, 0x56));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateBitmap(8, 4));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&bitmap);
  // Right and bottom are exclusive: this fills x = 1 and 2 on row 1, which is why pixel (3, 1)
  // stays black.
  dc.FillSolidRect(CRect(1, 1, 3, 2), RGB(255, 0, 0));
  CPen pen(PS_SOLID, 1, RGB(0, 0, 255));
  dc.SelectObject(&pen);
  dc.MoveTo(0, 3);
  dc.LineTo(4, 3);  // the end point is not drawn
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(3, 1), RGB(0, 0, 0));
  EXPECT_EQ(dc.GetPixel(3, 3), RGB(0, 0, 255));
  EXPECT_EQ(dc.GetPixel(4, 3), RGB(0, 0, 0));
  CBitmap copy;
  ASSERT_TRUE(copy.CreateBitmap(8, 4));
  CDC target;
  target.CreateCompatibleDC(nullptr);
  target.SelectObject(&copy);
  // The source's left half lands 4 pixels to the right, so the red pixel (1, 1) arrives at (5, 1).
  target.BitBlt(4, 0, 4, 4, &dc, 0, 0);
  EXPECT_EQ(target.GetPixel(5, 1), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetDeviceCaps(RASTERCAPS) & RC_PALETTE, 0);
}

}  // namespace
