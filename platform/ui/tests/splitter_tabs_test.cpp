// Splitters and tab controls as the editors' frames build them: a static splitter of two
// columns with a nested splitter of two rows, a tab control as a pane, dragging the bar,
// tab clicks and their notifications, the page area and a control bar inside the tabs.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSplitter>
#include <QTabBar>
#include <QTest>

#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/app_driving.h"

namespace {

constexpr UINT kTabImages = 132, kCommandBar = 129, kBarStrip = 130, kFirst = 200;

QImage TabImages() {
  // Three 16-pixel images; the mask colour fills the left half of each.
  QImage image(48, 16, QImage::Format_RGB32);
  image.fill(QColor(0, 128, 128));
  QPainter p(&image);
  for (int i = 0; i < 3; ++i) p.fillRect(16 * i + 8, 0, 8, 16, QColor(200, 0, 0));
  return image;
}

QImage BarStrip() {
  QImage image(16, 15, QImage::Format_RGB32);
  image.fill(Qt::blue);
  return image;
}

const ResourceTable& Resources() {
  static const ResourceTable table = [] {
    ResourceTable t;
    t.bitmaps[kTabImages] = &TabImages;
    t.bitmaps[kBarStrip] = &BarStrip;
    t.toolbars[kCommandBar] = {kBarStrip, 16, 15, {kFirst}};
    return t;
  }();
  return table;
}

class PaneView : public CView {
  DECLARE_DYNCREATE(PaneView)

 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(PaneView, CView)

class TabSplitter : public CSplitterWnd {
 public:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    notes.push_back({UINT(wParam), header->code});
    return CSplitterWnd::OnNotify(wParam, lParam, result);
  }
  std::vector<std::pair<UINT, UINT>> notes;  // child id, code
};

class Frame : public CFrameWnd {
 public:
  BOOL OnCreateClient(CCreateContext* context) override {
    if (!main.CreateStatic(this, 1, 2)) return false;
    if (!main.CreateView(0, 0, RUNTIME_CLASS(PaneView), CSize(120, 100), context)) return false;
    if (!tabSplitter.CreateStatic(&main, 2, 1, WS_CHILD | WS_VISIBLE, UINT(main.IdFromRowCol(0, 1))))
      return false;
    if (!tabs.Create(WS_CHILD | WS_VISIBLE, CRect(), &tabSplitter, AFX_IDW_PANE_FIRST)) return false;
    if (!tabSplitter.CreateView(1, 0, RUNTIME_CLASS(PaneView), CSize(100, 100), context)) return false;
    main.SetColumnInfo(0, 150, 0);
    tabSplitter.SetRowInfo(0, 80, 0);
    return true;
  }
  void PostNcDestroy() override {}
  CSplitterWnd main;
  TabSplitter tabSplitter;
  CTabCtrl tabs;
};

class SplitterTabsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "splitter_tabs_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterResources(&Resources());
  }
  void SetUp() override {
    ASSERT_TRUE(frame.LoadFrame(0, WS_CAPTION | WS_THICKFRAME));
    frame.MoveWindow(CRect(0, 0, 400, 300));
    frame.RecalcLayout();
    frame.ShowWindow(SW_SHOW);
    PumpUntil([] { return false; }, 30);
  }
  void TearDown() override { frame.DestroyWindow(); }
  Frame frame;
};

TEST_F(SplitterTabsTest, PanesHaveTheirIdsAndTheSizesTheFrameGaveThem) {
  EXPECT_EQ(frame.main.IdFromRowCol(1, 0), 0xE910);
  EXPECT_EQ(frame.main.GetPane(0, 1), &frame.tabSplitter);
  EXPECT_EQ(frame.tabSplitter.GetPane(0, 0), &frame.tabs);
  ASSERT_NE(frame.tabSplitter.GetPane(1, 0), nullptr);
  EXPECT_EQ(frame.tabSplitter.GetPane(1, 0)->GetDlgCtrlID(), 0xE910u);
  EXPECT_NE(dynamic_cast<PaneView*>(frame.main.GetPane(0, 0)), nullptr);
  EXPECT_EQ(frame.main.GetPane(0, 0)->GetDlgCtrlID(), 0xE900u);
  EXPECT_EQ(frame.main.GetPane(1, 0), nullptr);

  int current = 0, minimum = -1;
  frame.main.GetColumnInfo(0, current, minimum);
  EXPECT_EQ(current, 150);
  EXPECT_EQ(minimum, 0);
  frame.tabSplitter.GetRowInfo(0, current, minimum);
  EXPECT_EQ(current, 80);
  // The panes lie where the sizes say: the tabs right of the tree column, above the lower pane.
  CRect tabs, lower;
  frame.tabs.GetWindowRect(&tabs);
  frame.tabSplitter.GetPane(1, 0)->GetWindowRect(&lower);
  CRect tree;
  frame.main.GetPane(0, 0)->GetWindowRect(&tree);
  EXPECT_EQ(tree.Width(), 150);
  EXPECT_GT(tabs.left, tree.right - 1);
  EXPECT_EQ(tabs.Height(), 80);
  EXPECT_GT(lower.top, tabs.bottom - 1);
}

TEST_F(SplitterTabsTest, DraggingTheBarChangesTheColumnSize) {
  QWidget* bar = frame.main.SplitterBar(true, 0);
  ASSERT_NE(bar, nullptr);
  const QPoint at = bar->rect().center();
  // The bar follows the pointer, so each move is given relative to where the bar is then.
  QTest::mousePress(bar, Qt::LeftButton, {}, at);
  QTest::mouseMove(bar, at + QPoint(20, 0));
  QTest::mouseMove(bar, at + QPoint(20, 0));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
  int current = 0, minimum = 0;
  frame.main.GetColumnInfo(0, current, minimum);
  EXPECT_EQ(current, 190);
  frame.main.GetColumnInfo(1, current, minimum);
  EXPECT_GT(current, 0);
}

TEST_F(SplitterTabsTest, ClickedTabNotifiesSetCurSelDoesNotAndAdjustRectGivesThePageArea) {
  CImageList images;
  ASSERT_TRUE(images.Create(kTabImages, 16, 1, RGB(0, 128, 128)));
  ASSERT_EQ(images.GetImageCount(), 3);
  EXPECT_EQ(images.Image(0)->pixelColor(2, 2).alpha(), 0) << "the mask colour is transparent";
  EXPECT_EQ(images.Image(0)->pixelColor(12, 2), QColor(200, 0, 0));
  CTabCtrl& tabs = frame.tabs;
  tabs.SetImageList(&images);
  EXPECT_EQ(tabs.InsertItem(0, "音色ヘッダ(F8)", 0), 0);
  EXPECT_EQ(tabs.InsertItem(1, "音色情報", 1), 1);
  EXPECT_EQ(tabs.GetItemCount(), 2);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_TRUE(frame.tabSplitter.notes.empty());

  CRect second;
  ASSERT_TRUE(tabs.GetItemRect(1, &second));
  QTest::mouseClick(tabs.TabBar(), Qt::LeftButton, {},
                    tabs.TabBar()->mapFrom(tabs.GetWidget(), QPoint((second.left + second.right) / 2,
                                                                    (second.top + second.bottom) / 2)));
  EXPECT_EQ(tabs.GetCurSel(), 1);
  ASSERT_EQ(frame.tabSplitter.notes.size(), 1u);
  EXPECT_EQ(frame.tabSplitter.notes[0], std::make_pair(UINT(AFX_IDW_PANE_FIRST), TCN_SELCHANGE));
  EXPECT_EQ(tabs.SetCurSel(0), 1);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(frame.tabSplitter.notes.size(), 1u) << "a selection by program sends nothing";

  // The page area lies below the tabs and inside the frame; back out gives the window.
  CRect client;
  tabs.GetClientRect(&client);
  CRect page = client;
  tabs.AdjustRect(false, &page);
  EXPECT_GE(page.top, second.bottom);
  EXPECT_GT(page.left, client.left);
  EXPECT_LT(page.right, client.right);
  EXPECT_LT(page.bottom, client.bottom);
  CRect viaMessage = client;
  tabs.SendMessage(TCM_ADJUSTRECT, 0, reinterpret_cast<LPARAM>(&viaMessage));
  EXPECT_EQ(viaMessage, page);
  tabs.AdjustRect(true, &page);
  EXPECT_EQ(page, client);

  // Item text read and set.
  char text[64];
  TCITEM item;
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ASSERT_TRUE(tabs.GetItem(1, &item));
  EXPECT_STREQ(text, "音色情報");
  EXPECT_EQ(item.iImage, 1);
  TCITEM rename;
  rename.mask = TCIF_TEXT;
  rename.pszText = const_cast<char*>("発音");
  ASSERT_TRUE(tabs.SetItem(1, &rename));
  ASSERT_TRUE(tabs.GetItem(1, &item));
  EXPECT_STREQ(text, "発音");
  item.cchTextMax = 5;  // room for one character of three bytes and a half
  ASSERT_TRUE(tabs.GetItem(1, &item));
  EXPECT_STREQ(text, "発");
  tabs.SetImageList(nullptr);
}

TEST_F(SplitterTabsTest, AControlBarInsideTheTabsIsLaidOutByThemAndLeftAloneByTheFrame) {
  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(&frame.tabs, TBSTYLE_FLAT,
                           WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP, CRect(),
                           AFX_IDW_TOOLBAR));
  ASSERT_TRUE(bar.LoadToolBar(kCommandBar));
  CRect rest;
  frame.tabs.RepositionBars(0, 0xFFFF, 0, CWnd::reposDefault, &rest);
  CRect client, where;
  frame.tabs.GetClientRect(&client);
  bar.GetWindowRect(&where);
  frame.tabs.ScreenToClient(&where);
  EXPECT_EQ(where.bottom, client.bottom);
  EXPECT_EQ(where.left, client.left);
  EXPECT_EQ(rest.bottom, where.top);
  // The frame's own layout does not take the bar to the frame's edge.
  frame.RecalcLayout();
  CRect again;
  bar.GetWindowRect(&again);
  frame.tabs.ScreenToClient(&again);
  EXPECT_EQ(again, where);
  // Its buttons still command the frame around it.
  EXPECT_EQ(bar.GetOwner(), &frame);
  bar.DestroyWindow();
}

}  // namespace
