// The tree drag driven by real mouse events on a tree view: a drag from one item to another
// ends in the program's drop, the right button cancels, the image shows only inside the tree,
// the scroll timer's period follows the distance beyond the edge, and every way a drag can
// end takes its image off the screen.
#include "programs/common/tree_drag.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <optional>

#include "programs/common/tests/helpers/app_driving.h"

namespace {

class PlainDoc : public CDocument {};

struct Drop {
  HTREEITEM dragged, target;
};

class DragTree : public CTreeView {
  DECLARE_DYNCREATE(DragTree)

 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    cs.style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    return CTreeView::PreCreateWindow(cs);
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_REFLECT_BASE + WM_NOTIFY) {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == TVN_BEGINDRAG)
        drag.Begin(reinterpret_cast<const NMTREEVIEW*>(lParam)->itemNew.hItem);
      return 0;
    }
    if (drag.HandleMessage(message, wParam, lParam)) return 0;
    return CTreeView::HandleMessage(message, wParam, lParam);
  }
  TreeItemDrag drag{*this, GetTreeCtrl()};
  std::vector<Drop> drops;
};
IMPLEMENT_DYNCREATE(DragTree, CTreeView)

class TreeDragTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "tree_drag_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
  }
  void SetUp() override {
    ASSERT_TRUE(frame.LoadFrame(0, WS_CAPTION | WS_THICKFRAME));
    frame.MoveWindow(CRect(100, 100, 300, 300));
    view = MakeView();
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    SetCursorPosForTesting(CPoint(0, 0));
    frame.DestroyWindow();
  }
  DragTree* MakeView() {
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(DragTree);
    context.m_pCurrentDoc = &doc;
    auto* made = dynamic_cast<DragTree*>(frame.CreateView(&context, AFX_IDW_PANE_FIRST));
    frame.RecalcLayout();
    frame.InitialUpdateFrame(&doc, true);
    PumpUntil([] { return false; }, 30);
    if (!made) return nullptr;
    made->drag.onDrop = [made](HTREEITEM dragged, HTREEITEM target) {
      made->drops.push_back({dragged, target});
    };
    CTreeCtrl& tree = made->GetTreeCtrl();
    HTREEITEM root = tree.InsertItem("ﾌｧｲﾙ一覧");
    for (int i = 0; i < 30; ++i)
      items.push_back(tree.InsertItem(("song" + std::to_string(i) + ".mid").c_str(), root));
    tree.Expand(root, TVE_EXPAND);
    return made;
  }
  CTreeCtrl& Tree() { return view->GetTreeCtrl(); }
  QWidget* Viewport() { return qobject_cast<QTreeWidget*>(Tree().GetWidget())->viewport(); }
  QPoint LabelOf(HTREEITEM item) {
    CRect r;
    EXPECT_TRUE(Tree().GetItemRect(item, &r, true));
    return QPoint(r.left + 4, (r.top + r.bottom) / 2);
  }
  int ItemHeight() {
    CRect r;
    Tree().GetItemRect(items[0], &r, false);
    return r.bottom - r.top + 1;
  }
  // Presses on the item and moves far enough for the tree to begin a drag.
  void StartDrag(HTREEITEM item) {
    const QPoint at = LabelOf(item);
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, at);
    QTest::mouseMove(Viewport(), at + QPoint(QApplication::startDragDistance() + 3, 0));
    ASSERT_TRUE(view->drag.IsDragging());
    ASSERT_EQ(view->drag.DraggedItem(), item);
  }
  std::optional<UINT> ScrollPeriod() {
    for (const ArmedTimer& t : ArmedTimersForTesting())
      if (t.hwnd == view->GetSafeHwnd() && t.id == TreeItemDrag::kScrollTimer) return t.milliseconds;
    return std::nullopt;
  }

  class Frame : public CFrameWnd {
   public:
    void PostNcDestroy() override {}
  } frame;
  PlainDoc doc;
  DragTree* view = nullptr;
  std::vector<HTREEITEM> items;
};

TEST_F(TreeDragTest, ADragFromOneItemToAnotherHighlightsTheTargetAndEndsInTheDrop) {
  Tree().SelectItem(items[0]);
  StartDrag(items[1]);
  EXPECT_EQ(Tree().GetSelectedItem(), items[0]);  // dragging selects nothing by itself
  EXPECT_EQ(GetCapture(), view->GetSafeHwnd());
  EXPECT_FALSE(Tree().GetToolTips()->IsActive());
  const QPoint target = LabelOf(items[4]);
  QTest::mouseMove(Viewport(), target);
  EXPECT_EQ(Tree().GetDropHilightItem(), items[4]);
  QWidget* image = CImageList::DragWindowForTesting();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->isVisible());
  EXPECT_EQ(image->pos(), Viewport()->mapToGlobal(target));  // hot spot at its top-left corner

  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, target);
  ASSERT_EQ(view->drops.size(), 1u);
  EXPECT_EQ(view->drops[0].dragged, items[1]);
  EXPECT_EQ(view->drops[0].target, items[4]);
  EXPECT_FALSE(view->drag.IsDragging());
  EXPECT_EQ(Tree().GetDropHilightItem(), nullptr);
  EXPECT_TRUE(Tree().GetToolTips()->IsActive());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(CImageList::DragWindowForTesting(), nullptr);
  EXPECT_EQ(Tree().GetSelectedItem(), items[0]);
}

TEST_F(TreeDragTest, TheRightButtonCancelsAndTheImageHidesOutsideTheTree) {
  StartDrag(items[2]);
  QTest::mouseMove(Viewport(), LabelOf(items[3]));
  QWidget* image = CImageList::DragWindowForTesting();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->isVisible());
  CRect client;
  Tree().GetClientRect(&client);
  // To the right of the tree: still tracking (the clamped point highlights), the image hidden.
  QTest::mouseMove(Viewport(), QPoint(client.right + 15, LabelOf(items[3]).y()));
  EXPECT_FALSE(image->isVisible());
  EXPECT_EQ(Tree().GetDropHilightItem(), items[3]);
  QTest::mouseMove(Viewport(), LabelOf(items[4]));
  EXPECT_TRUE(image->isVisible());

  QTest::mousePress(Viewport(), Qt::RightButton, {}, LabelOf(items[4]));
  EXPECT_FALSE(view->drag.IsDragging());
  EXPECT_EQ(CImageList::DragWindowForTesting(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  QTest::mouseRelease(Viewport(), Qt::RightButton, {}, LabelOf(items[4]));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, LabelOf(items[4]));
  EXPECT_TRUE(view->drops.empty());
  // The press then went on as a right click, whose highlight ends with it.
  EXPECT_EQ(Tree().GetDropHilightItem(), nullptr);
}

TEST_F(TreeDragTest, DroppingOutsideTheTreeGivesNoTarget) {
  StartDrag(items[2]);
  QTest::mouseMove(Viewport(), LabelOf(items[3]));
  CRect client;
  Tree().GetClientRect(&client);
  const QPoint outside(client.right + 15, LabelOf(items[3]).y());
  QTest::mouseMove(Viewport(), outside);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, outside);
  ASSERT_EQ(view->drops.size(), 1u);
  EXPECT_EQ(view->drops[0].target, nullptr);
}

TEST_F(TreeDragTest, TheScrollTimerIsArmedOnceWithAPeriodByTheDistanceBeyondTheEdge) {
  StartDrag(items[3]);
  CRect client;
  Tree().GetClientRect(&client);
  const int h = ItemHeight();
  const int x = LabelOf(items[3]).x();
  // y against the client rectangle, n = distance in item heights (rounded as the drag does).
  struct Case {
    int heights;  // 0: on the edge's last (or first) row of pixels
    int n;
    UINT period;
  } cases[] = {{0, 1, 200}, {1, 2, 100}, {2, 3, 66}, {3, 4, 50}, {4, 5, 40}, {5, 6, 40}, {6, 7, 40}};
  for (const bool below : {true, false}) {
    for (const Case& c : cases) {
      const int y =
          below ? client.bottom - 1 + c.heights * h + (c.heights ? 1 : 0) : client.top - c.heights * h;
      // The formula itself, so that the table says which n each point means.
      const int n = below ? (y - client.bottom - 1 + h / 2 + h) / h : (client.top - 1 + h / 2 - y + h) / h;
      ASSERT_EQ(n, c.n) << (below ? "below " : "above ") << c.heights;
      // From the middle of the list, so that an item lies under the clamped point at either end.
      QScrollBar* bar = qobject_cast<QTreeWidget*>(Tree().GetWidget())->verticalScrollBar();
      bar->setValue(bar->maximum() / 2);
      const int scrollBefore = bar->value();
      QTest::mouseMove(Viewport(), QPoint(x, y));
      EXPECT_EQ(ScrollPeriod(), std::optional<UINT>(c.period)) << (below ? "below " : "above ") << c.heights;
      // Armed once: a second move keeps the first period.
      QTest::mouseMove(Viewport(), QPoint(x, below ? y + 3 * h : y - 3 * h));
      EXPECT_EQ(ScrollPeriod(), std::optional<UINT>(c.period));
      // The item beyond the edge is brought into view.
      if (c.heights > 0) {
        EXPECT_NE(bar->value(), scrollBefore);
      }
      // The tick runs the move again where the cursor is now: in the middle, nothing to arm.
      CPoint middle(client.right / 2, client.bottom / 2);
      Tree().ClientToScreen(&middle);
      SetCursorPosForTesting(middle);
      ASSERT_TRUE(FireTimerForTesting(view->GetSafeHwnd(), TreeItemDrag::kScrollTimer));
      EXPECT_EQ(ScrollPeriod(), std::nullopt);
    }
  }
  // Held below the bottom, each tick moves the tree on by an item.
  QScrollBar* bar = qobject_cast<QTreeWidget*>(Tree().GetWidget())->verticalScrollBar();
  bar->setValue(0);
  CPoint below(x, client.bottom + 2 * h);
  QTest::mouseMove(Viewport(), QPoint(below.x, below.y));
  const int first = bar->value();
  Tree().ClientToScreen(&below);
  SetCursorPosForTesting(below);
  ASSERT_TRUE(FireTimerForTesting(view->GetSafeHwnd(), TreeItemDrag::kScrollTimer));
  EXPECT_GT(bar->value(), first);
  EXPECT_EQ(ScrollPeriod(), std::optional<UINT>(66));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, QPoint(x, client.bottom + 2 * h));
  EXPECT_EQ(ScrollPeriod(), std::nullopt);
}

TEST_F(TreeDragTest, EveryEndOfADragTakesTheImageOffTheScreen) {
  enum class End { RightButton, Drop, LostCapture, Destruction };
  for (End end : {End::RightButton, End::Drop, End::LostCapture, End::Destruction}) {
    if (!view) view = MakeView();
    ASSERT_NE(view, nullptr);
    StartDrag(items[1]);
    const QPoint over = LabelOf(items[2]);
    QTest::mouseMove(Viewport(), over);
    QWidget* image = CImageList::DragWindowForTesting();
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->isVisible());
    switch (end) {
      case End::RightButton:
        QTest::mousePress(Viewport(), Qt::RightButton, {}, over);
        QTest::mouseRelease(Viewport(), Qt::RightButton, {}, over);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, over);
        break;
      case End::Drop:
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, over);
        break;
      case End::LostCapture: {
        // Another window takes the mouse.
        frame.SetCapture();
        ReleaseCapture();
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, over);
        break;
      }
      case End::Destruction:
        view->DestroyWindow();
        view = nullptr;
        items.clear();
        break;
    }
    EXPECT_EQ(CImageList::DragWindowForTesting(), nullptr) << int(end);
    if (view) {
      EXPECT_FALSE(view->drag.IsDragging());
      EXPECT_EQ(view->GetTreeCtrl().GetDropHilightItem(), nullptr);
      view->DestroyWindow();
      view = nullptr;
      items.clear();
    }
  }
}

}  // namespace
