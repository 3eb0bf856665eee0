// Tree and list views driven by real mouse and key events: sorted inserts, expansion by the
// real button with a refusal, selection, label editing with its limit, right clicks, Enter and
// double clicks, bold items in a picture, handles of deleted items, the item's drag image and
// the image-list drag window; the list view with text rows; the horizontal up-down control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <optional>

#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"

namespace {

// These ids are plain keys: the bitmap and dialog ids index the maps filled in Resources(), and
// the control id is what GetDlgItem() looks up once the dialog exists.
constexpr UINT kImagesBitmap = 132, kSpinDialog = 300, kSpinId = 1073;
constexpr COLORREF kMask = RGB(0, 128, 128);

// Two 16 x 16 images: a red square and a blue frame, each on the mask colour.
QImage TwoImages() {
  // Image i starts at x = 16 * i, and the tests cut the strip apart again by giving
  // CImageList::Create a width of 16. An image of another width would have to change in both
  // places.
  QImage strip(32, 16, QImage::Format_RGB32);
  strip.fill(QColor(0, 128, 128));
  // Both loops cover 3 to 12, so image 0 gets a filled square of 10 x 10 pixels and image 1 just
  // the outline of it. The pixel checks below depend on this: (8, middle) is red in image 0, (3,
  // 3) is blue in image 1, and (1, 1) is mask colour in both.
  for (int y = 3; y < 13; ++y)
    for (int x = 3; x < 13; ++x) {
      strip.setPixel(x, y, qRgb(220, 0, 0));
      if (x == 3 || x == 12 || y == 3 || y == 12) strip.setPixel(16 + x, y, qRgb(0, 0, 200));
    }
  return strip;
}

// The table is built on the first call and lives until the program ends, so the pointer handed to
// RegisterResources() stays valid for every test. Its bitmap entry holds the function TwoImages,
// not a finished picture.
const ResourceTable& Resources() {
  static const ResourceTable table = [] {
    ResourceTable t;
    t.bitmaps[kImagesBitmap] = &TwoImages;
    // The template holds one control, created by its window class name. No test sets a range on
    // it, so the signs of the deltas checked at the end come from the control's default range.
    t.dialogs[kSpinDialog] = {"Spin",
                              0,
                              0,
                              120,
                              40,
                              WS_POPUP | WS_CAPTION,
                              {{kSpinId, "msctls_updown32", "", 10, 10, 30, 12, UDS_HORZ | WS_VISIBLE}}};
    return t;
  }();
  return table;
}

class PlainDoc : public CDocument {};

// One record serves all notification codes: values are copied out of the structure behind lParam,
// which belongs to the sender. A field that a code does not fill keeps its default, so a null
// newItem counts only for codes that carry an item.
struct Notice {
  UINT code = 0;
  HTREEITEM oldItem = nullptr, newItem = nullptr;
  UINT action = 0;
  std::optional<std::string> text;  // label edits: none when cancelled
  HTREEITEM highlighted = nullptr;  // the drop highlight while the parent hears the notice
  WORD key = 0;
};

// A tree view that acts as the listening side of its own control: it records each reflected
// notification and gives the answer a test has chosen through refuseExpanding, refuseEditing and
// acceptLabel. With the defaults it refuses no expansion and no editing, but it does not take over
// an edited label.
class RecordingTree : public CTreeView {
  DECLARE_DYNCREATE(RecordingTree)

 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    // The styles are added before the window is created and keep what the caller asked for.
    // Buttons, also at the root, are what ButtonOf() aims at, and TVS_EDITLABELS is needed for
    // EditLabel().
    cs.style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS;
    return CTreeView::PreCreateWindow(cs);
  }
  // Notifications arrive here reflected, as WM_REFLECT_BASE + WM_NOTIFY, and the return value is
  // the answer the control acts on. They do not go on to CTreeView; every other message does, the
  // counted WM_CONTEXTMENU included.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CONTEXTMENU) ++contextMenus;
    if (message != WM_REFLECT_BASE + WM_NOTIFY) return CTreeView::HandleMessage(message, wParam, lParam);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    Notice n;
    n.code = header->code;
    // Read now, not after the event: the highlight set for a right click is already gone when the
    // click returns, as the right-click test checks.
    n.highlighted = GetTreeCtrl().GetDropHilightItem();
    // Zero leaves the control to its own behaviour. Codes without a case, such as NM_RCLICK,
    // NM_RETURN and NM_DBLCLK, are still recorded and answered with it, which is why a double
    // click goes on to toggle the item.
    LRESULT answer = 0;
    switch (header->code) {
      case TVN_SELCHANGED:
      case TVN_ITEMEXPANDING: {
        const auto* tv = reinterpret_cast<const NMTREEVIEW*>(lParam);
        n.oldItem = tv->itemOld.hItem;
        n.newItem = tv->itemNew.hItem;
        n.action = tv->action;
        // A non-zero answer refuses the change, and the action is not looked at, so collapsing the
        // chosen item would be refused as well. TVN_SELCHANGED shares the case for its structure
        // but is answered with zero.
        if (header->code == TVN_ITEMEXPANDING && tv->itemNew.hItem == refuseExpanding) answer = 1;
        break;
      }
      case TVN_BEGINLABELEDIT:
        n.newItem = reinterpret_cast<const NMTVDISPINFO*>(lParam)->item.hItem;
        answer = refuseEditing ? 1 : 0;
        break;
      case TVN_ENDLABELEDIT: {
        const auto* info = reinterpret_cast<const NMTVDISPINFO*>(lParam);
        n.newItem = info->item.hItem;
        // A null pointer means the edit was cancelled and leaves the optional empty; an edit ended
        // with an empty label would give a present, empty string instead.
        if (info->item.pszText) n.text = info->item.pszText;
        // The control stores the new label itself, but only on a non-zero answer.
        answer = acceptLabel ? 1 : 0;
        break;
      }
      case TVN_KEYDOWN:
        n.key = reinterpret_cast<const NMTVKEYDOWN*>(lParam)->wVKey;
        break;
      default:
        break;
    }
    // Recorded whatever the answer is, so the list counts requests, refused ones among them, and
    // not changes that took place.
    notices.push_back(n);
    return answer;
  }
  // Gives copies in order of arrival. A result kept by a test does not grow with later notices, so
  // a test that wants the new count has to call this again.
  std::vector<Notice> Of(UINT code) const {
    std::vector<Notice> found;
    for (const Notice& n : notices)
      if (n.code == code) found.push_back(n);
    return found;
  }
  std::vector<Notice> notices;
  HTREEITEM refuseExpanding = nullptr;
  bool refuseEditing = false, acceptLabel = false;
  int contextMenus = 0;
};
// Supplies the runtime class behind RUNTIME_CLASS(RecordingTree), through which the frame creates
// the view by class and not by a constructor call in the test.
IMPLEMENT_DYNCREATE(RecordingTree, CTreeView)

struct ListNotice {
  UINT code;
  int item;
};

// Unlike the tree, this view answers every reflected notification with zero and keeps just the
// double clicks, with the row they hit. Selection is therefore checked through the list control
// and not through notices.
class RecordingList : public CListView {
  DECLARE_DYNCREATE(RecordingList)

 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    cs.style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
    return CListView::PreCreateWindow(cs);
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CONTEXTMENU) ++contextMenus;
    if (message == WM_REFLECT_BASE + WM_NOTIFY) {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == NM_DBLCLK)
        notices.push_back({header->code, reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem});
      return 0;
    }
    return CListView::HandleMessage(message, wParam, lParam);
  }
  std::vector<ListNotice> notices;
  int contextMenus = 0;
};
IMPLEMENT_DYNCREATE(RecordingList, CListView)

class TreesListsTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any window is made. The name and argv are static because a Qt
  // application object needs its arguments to stay valid for as long as it lives.
  static void SetUpTestSuite() {
    static char name[] = "trees_lists_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    RegisterResources(&Resources());
    // With a flash time of zero the text cursor does not blink, so a grabbed picture does not
    // depend on the moment it is taken.
    QApplication::setCursorFlashTime(0);
  }
  void SetUp() override {
    ASSERT_TRUE(frame.LoadFrame(0, WS_CAPTION | WS_THICKFRAME));
    // A fixed frame size gives the view the same size in each run, which the picture comparison
    // needs.
    frame.MoveWindow(CRect(0, 0, 260, 200));
  }
  void TearDown() override { frame.DestroyWindow(); }
  // Creates the view as the frame's main pane, lays it out, sends the initial update and then lets
  // events run; the predicate is never true, so the pump uses its whole time. Mouse positions are
  // meaningful after that. The result is null if creation failed or gave another class, so each
  // test checks it before use.
  template <class View>
  View* MakeView(const CRuntimeClass* viewClass) {
    CCreateContext context;
    context.m_pNewViewClass = viewClass;
    context.m_pCurrentDoc = &doc;
    auto* view = dynamic_cast<View*>(frame.CreateView(&context, AFX_IDW_PANE_FIRST));
    frame.RecalcLayout();
    frame.InitialUpdateFrame(&doc, true);
    PumpUntil([] { return false; }, 30);
    return view;
  }
  static QTreeWidget* Widget(CTreeCtrl& tree) { return qobject_cast<QTreeWidget*>(tree.GetWidget()); }
  // The centre of the item's label, in the control's client coordinates.
  static QPoint LabelOf(CTreeCtrl& tree, HTREEITEM item) {
    // The last argument asks for the rectangle of the text alone, so the point misses the button
    // and the image. An item without a rectangle fails the expectation here and not later as a
    // click that hit nothing.
    CRect r;
    EXPECT_TRUE(tree.GetItemRect(item, &r, true));
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Qt draws the expander in the indentation just left of the item's rectangle, so half an
  // indentation to the left is its middle: with r.left() = 40 and an indentation of 20 the click
  // lands at x = 30. The point is in viewport coordinates, where the clicks are sent.
  static QPoint ButtonOf(CTreeCtrl& tree, HTREEITEM item) {
    QTreeWidget* w = Widget(tree);
    const QRect r = w->visualItemRect(tree.ItemOf(item));
    return QPoint(r.left() - w->indentation() / 2, r.center().y());
  }

  class Frame : public CFrameWnd {
   public:
    // The default handler of a frame window deletes the object. This frame is a member of the
    // fixture, so the override must stay empty or TearDown() would lead to a second deletion.
    void PostNcDestroy() override {}
  } frame;
  PlainDoc doc;
};

// Lists one level in sibling order, without descending; a null parent means the top level.
std::vector<std::string> TextsUnder(CTreeCtrl& tree, HTREEITEM parent) {
  std::vector<std::string> texts;
  for (HTREEITEM i = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); i;
       i = tree.GetNextSiblingItem(i))
    texts.push_back(tree.GetItemText(i));
  return texts;
}

TEST_F(TreesListsTest, InsertsSortIgnoringCaseOrGoFirstLastOrAfterAnItem) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  HTREEITEM root = tree.InsertItem("root");
  // The texts go in unsorted, and the mixed case tells the two orders apart: comparing bytes would
  // give ALPHA2, Alpha, Delta, alpha1, beta, gamma.
  for (const char* text : {"beta", "Alpha", "gamma", "ALPHA2", "Delta", "alpha1"})
    tree.InsertItem(text, root, TVI_SORT);
  EXPECT_EQ(TextsUnder(tree, root),
            (std::vector<std::string>{"Alpha", "alpha1", "ALPHA2", "beta", "Delta", "gamma"}));

  HTREEITEM list = tree.InsertItem("list");
  // Each call uses another place: "b" alone, then b d, then a b d, and last "c" directly after b,
  // which gives a b c d.
  HTREEITEM b = tree.InsertItem("b", list, TVI_LAST);
  tree.InsertItem("d", list, TVI_LAST);
  tree.InsertItem("a", list, TVI_FIRST);
  tree.InsertItem("c", list, b);
  EXPECT_EQ(TextsUnder(tree, list), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(TextsUnder(tree, nullptr), (std::vector<std::string>{"root", "list"}));
  // After an item of another parent: refused.
  EXPECT_EQ(tree.InsertItem("x", root, b), nullptr);
  EXPECT_EQ(tree.GetParentItem(b), list);
  // Going to the next sibling and back must return the same handle, so the links agree in both
  // directions.
  EXPECT_EQ(tree.GetPrevSiblingItem(tree.GetNextSiblingItem(b)), b);
  EXPECT_EQ(tree.GetNextItem(list, TVGN_PREVIOUS), root);
}

TEST_F(TreesListsTest, TheButtonExpandsAndCollapsesAskingTheParentWhichMayRefuse) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  HTREEITEM a = tree.InsertItem("folder A");
  tree.InsertItem("a1", a);
  HTREEITEM b = tree.InsertItem("folder B");
  tree.InsertItem("b1", b);
  view->refuseExpanding = b;
  QWidget* viewport = Widget(tree)->viewport();

  // The order matters: the second case collapses what the first one opened. The third asks for the
  // item set in refuseExpanding, so the question is sent but the item stays closed.
  struct Case {
    HTREEITEM item;
    UINT action;
    bool expandedAfter;
  } cases[] = {{a, TVE_EXPAND, true}, {a, TVE_COLLAPSE, false}, {b, TVE_EXPAND, false}};
  for (const Case& c : cases) {
    // Emptied for each case, so that the count of one below belongs to this click alone.
    view->notices.clear();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, ButtonOf(tree, c.item));
    const auto asked = view->Of(TVN_ITEMEXPANDING);
    ASSERT_EQ(asked.size(), 1u) << tree.GetItemText(c.item);
    EXPECT_EQ(asked[0].newItem, c.item);
    EXPECT_EQ(asked[0].action, c.action);
    EXPECT_EQ((tree.GetItemState(c.item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0, c.expandedAfter);
    // The button changes nothing about the selection.
    EXPECT_TRUE(view->Of(TVN_SELCHANGED).empty());
  }

  // A refused expansion, posted again once the parent allows it.
  EXPECT_FALSE(tree.Expand(b, TVE_EXPAND));
  view->refuseExpanding = nullptr;
  // Posted and not sent: the message waits in the queue, and the item expands only while
  // PumpUntil() runs events and polls its state.
  tree.PostMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(b));
  EXPECT_TRUE(PumpUntil([&] { return tree.GetItemState(b, TVIS_EXPANDED) != 0; }));
}

TEST_F(TreesListsTest, SelectionChangesAreNotifiedFromAClickAndFromTheProgram) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  HTREEITEM first = tree.InsertItem("first");
  HTREEITEM second = tree.InsertItem("second");
  HTREEITEM hidden = tree.InsertItem("hidden", second);

  QTest::mouseClick(Widget(tree)->viewport(), Qt::LeftButton, {}, LabelOf(tree, first));
  tree.SelectItem(hidden);  // inside a collapsed item: shown first
  // Two notices in all, the first with no old item, also shows that inserting the three items
  // selected nothing.
  const auto changes = view->Of(TVN_SELCHANGED);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].oldItem, nullptr);
  EXPECT_EQ(changes[0].newItem, first);
  EXPECT_EQ(changes[0].action, TVC_BYMOUSE);
  EXPECT_EQ(changes[1].oldItem, first);
  EXPECT_EQ(changes[1].newItem, hidden);
  EXPECT_EQ(changes[1].action, TVC_UNKNOWN);
  EXPECT_EQ(tree.GetSelectedItem(), hidden);
  EXPECT_NE(tree.GetItemState(second, TVIS_EXPANDED), 0u);
  // Selecting the selected item again says nothing.
  tree.SelectItem(hidden);
  EXPECT_EQ(view->Of(TVN_SELCHANGED).size(), 2u);
}

TEST_F(TreesListsTest, LabelEditingIsLimitedAndEscCancelsWithoutText) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  HTREEITEM item = tree.InsertItem("a.pat");

  // A refusal at the start must leave no edit control behind, and no end notice either: the single
  // one counted further down comes from the Esc.
  view->refuseEditing = true;
  EXPECT_EQ(tree.EditLabel(item), nullptr);
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  view->refuseEditing = false;

  CEdit* edit = tree.EditLabel(item);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(tree.GetEditControl(), edit);
  EXPECT_EQ(edit->GetWindowText(), "a.pat");
  // The limit counts characters. The first of the 261 keys replaces the selected "a.pat", the next
  // 259 fill the field, and the last one is dropped.
  edit->LimitText(260);
  auto* line = qobject_cast<QLineEdit*>(edit->GetWidget());
  ASSERT_NE(line, nullptr);
  line->selectAll();
  QTest::keyClicks(line, QString(261, 'x'));
  EXPECT_EQ(edit->GetWindowText(), std::string(260, 'x'));
  QTest::keyClick(line, Qt::Key_Escape);
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  auto ends = view->Of(TVN_ENDLABELEDIT);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].newItem, item);
  EXPECT_FALSE(ends[0].text.has_value());
  EXPECT_EQ(tree.GetItemText(item), "a.pat");

  // Enter ends with the text; a non-zero answer takes it as the label.
  view->acceptLabel = true;
  // The Esc ended the earlier edit control, so both the control and its line edit are fetched
  // again; the old pointers must not be used past that point.
  edit = tree.EditLabel(item);
  ASSERT_NE(edit, nullptr);
  line = qobject_cast<QLineEdit*>(edit->GetWidget());
  line->selectAll();
  QTest::keyClicks(line, "b.PAT");
  QTest::keyClick(line, Qt::Key_Return);
  ends = view->Of(TVN_ENDLABELEDIT);
  // The notices were not cleared, so the cancelled edit is still at index 0 and the accepted one
  // is at index 1.
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[1].text, std::optional<std::string>("b.PAT"));
  EXPECT_EQ(tree.GetItemText(item), "b.PAT");
}

TEST_F(TreesListsTest, RightClickEnterAndDoubleClickReachTheParent) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  HTREEITEM first = tree.InsertItem("first");
  HTREEITEM second = tree.InsertItem("second");
  tree.InsertItem("child", second);
  tree.SelectItem(first);
  QWidget* viewport = Widget(tree)->viewport();

  // Drops the notice caused by SelectItem() above, so that what follows stems from the user events
  // alone.
  view->notices.clear();
  QTest::mouseClick(viewport, Qt::RightButton, {}, LabelOf(tree, second));
  const auto clicks = view->Of(NM_RCLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].highlighted, second);
  EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
  EXPECT_EQ(tree.GetSelectedItem(), first);  // a right click selects nothing by itself
  EXPECT_EQ(view->contextMenus, 1);

  Widget(tree)->setFocus();
  QTest::keyClick(Widget(tree), Qt::Key_Return);
  // One press of Enter is reported twice, as its own notification and as a key-down with the key
  // code.
  EXPECT_EQ(view->Of(NM_RETURN).size(), 1u);
  const auto keys = view->Of(TVN_KEYDOWN);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, VK_RETURN);

  // The second item needs its child and must still be collapsed here, since the toggle is seen by
  // its becoming expanded.
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, LabelOf(tree, second));
  EXPECT_EQ(view->Of(NM_DBLCLK).size(), 1u);
  EXPECT_NE(tree.GetItemState(second, TVIS_EXPANDED), 0u);  // unanswered, it toggles the item
}

TEST_F(TreesListsTest, BoldItemsWithTheirImages) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  CFont font;
  LOGFONT log;
  // A negative height asks for the character height, without the internal leading a positive cell
  // height would include.
  log.lfHeight = -12;
  std::strcpy(log.lfFaceName, "Noto Sans CJK JP");
  ASSERT_TRUE(font.CreateFontIndirect(&log));
  tree.SetFont(&font, true);
  CImageList images;
  ASSERT_TRUE(images.Create(kImagesBitmap, 16, 0, kMask));
  tree.SetImageList(&images, TVSIL_NORMAL);
  HTREEITEM banks = tree.InsertItem("楽器", 0, 0);
  // Banks 0 and 2 become bold and 1 and 3 stay normal, so the picture shows both next to each
  // other. The children use image 1, the blue frame, selected or not, and their parent uses the
  // red square.
  for (int b = 0; b < 4; ++b) {
    const std::string label = "ﾊﾞﾝｸ " + std::to_string(b) + (b == 0 ? " (3)" : "");
    HTREEITEM item = tree.InsertItem(label.c_str(), 1, 1, banks);
    if (b % 2 == 0) tree.SetItemState(item, TVIS_BOLD, TVIS_BOLD);
  }
  tree.Expand(banks, TVE_EXPAND);
  EXPECT_EQ(tree.GetItemState(tree.GetChildItem(banks), TVIS_BOLD), UINT(TVIS_BOLD));
  // Gives pending layout and paint events time to run before the widget is grabbed.
  PumpUntil([] { return false; }, 30);
  EXPECT_TRUE(MatchesReference(view->GetWidget()->grab().toImage(),
                               "platform/ui/tests/references/bold_tree.png", 24,
                               "platform_ui_trees_lists_test"));
}

TEST_F(TreesListsTest, ADeletedItemsHandleFailsEveryCallAndIsNeverGivenOutAgain) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  HTREEITEM folder = tree.InsertItem("folder");
  HTREEITEM before = tree.InsertItem("before", folder);
  HTREEITEM file = tree.InsertItem("a.pat", folder);
  HTREEITEM sample = tree.InsertItem("sample", file);
  tree.SetItemData(file, 7);
  // The selected item is a child of the one about to be deleted, so the selection has to leave a
  // whole subtree, and the drop highlight sits on its top item. Selecting it also opens the items
  // above it.
  tree.SelectItem(sample);
  tree.SelectDropTarget(file);
  view->notices.clear();

  // Re-listing the folder: its children go and come back with the same texts.
  ASSERT_TRUE(tree.DeleteItem(file));
  const auto moved = view->Of(TVN_SELCHANGED);
  ASSERT_EQ(moved.size(), 1u);  // the selection went to the neighbour
  EXPECT_EQ(moved[0].newItem, before);
  EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
  HTREEITEM again = tree.InsertItem("a.pat", folder);
  HTREEITEM againSample = tree.InsertItem("sample", again);

  // Both the deleted item and the child that went with it are tried, while new items with the same
  // texts exist; a lookup by text or a reused handle would show up here.
  for (HTREEITEM gone : {file, sample}) {
    CRect r;
    int image = -1, selected = -1;
    EXPECT_EQ(tree.GetItemText(gone), "");
    EXPECT_FALSE(tree.SetItemText(gone, "x"));
    EXPECT_EQ(tree.GetItemData(gone), 0u);
    EXPECT_FALSE(tree.SetItemData(gone, 1));
    EXPECT_FALSE(tree.GetItemImage(gone, image, selected));
    EXPECT_FALSE(tree.SetItemImage(gone, 1, 1));
    EXPECT_FALSE(tree.SetItemState(gone, TVIS_BOLD, TVIS_BOLD));
    // All state bits are asked for, so any leftover state would make the result non-zero.
    EXPECT_EQ(tree.GetItemState(gone, ~0u), 0u);
    EXPECT_FALSE(tree.ItemHasChildren(gone));
    EXPECT_FALSE(tree.Expand(gone, TVE_EXPAND));
    EXPECT_FALSE(tree.SelectItem(gone));
    EXPECT_FALSE(tree.SelectDropTarget(gone));
    EXPECT_FALSE(tree.GetItemRect(gone, &r, false));
    EXPECT_FALSE(tree.EnsureVisible(gone));
    EXPECT_EQ(tree.EditLabel(gone), nullptr);
    EXPECT_EQ(tree.CreateDragImage(gone), nullptr);
    for (UINT code :
         {TVGN_NEXT, TVGN_PREVIOUS, TVGN_PARENT, TVGN_CHILD, TVGN_NEXTVISIBLE, TVGN_PREVIOUSVISIBLE})
      EXPECT_EQ(tree.GetNextItem(gone, code), nullptr) << code;
    // A dead handle is refused as a parent and also as the place to insert after, even though the
    // folder given with it still exists.
    EXPECT_EQ(tree.InsertItem("child", gone), nullptr);
    EXPECT_EQ(tree.InsertItem("after", folder, gone), nullptr);
    EXPECT_FALSE(tree.DeleteItem(gone));
    // The same request as a raw message, where the handle arrives as a bare number in lParam.
    EXPECT_FALSE(tree.SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(gone)));
    EXPECT_NE(again, gone);
    EXPECT_NE(againSample, gone);
  }
  // No walk and no query comes back with an old handle.
  std::vector<HTREEITEM> seen;
  // This walk passes only through expanded items. It is repeated after opening the new file, so
  // that its child is reached too; items seen twice do no harm to the checks.
  for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextItem(i, TVGN_NEXTVISIBLE)) seen.push_back(i);
  tree.Expand(again, TVE_EXPAND);
  for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextItem(i, TVGN_NEXTVISIBLE)) seen.push_back(i);
  for (HTREEITEM i : seen) {
    EXPECT_NE(i, file);
    EXPECT_NE(i, sample);
  }
  // The folder, "before" and the two new items. The new file's data is zero, so the 7 stored on
  // the old one did not carry over.
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_EQ(tree.GetItemData(again), 0u);

  // Emptying the tree: every handle goes; the selection is gone and said so.
  view->notices.clear();
  ASSERT_TRUE(tree.DeleteAllItems());
  EXPECT_EQ(tree.GetItemText(folder), "");
  EXPECT_EQ(tree.GetRootItem(), nullptr);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  const auto emptied = view->Of(TVN_SELCHANGED);
  ASSERT_EQ(emptied.size(), 1u);
  EXPECT_EQ(emptied[0].newItem, nullptr);
}

TEST_F(TreesListsTest, TheDragImageShowsTheItemAndTheDragWindowIsTransparentAtTheMask) {
  auto* view = MakeView<RecordingTree>(RUNTIME_CLASS(RecordingTree));
  ASSERT_NE(view, nullptr);
  CTreeCtrl& tree = view->GetTreeCtrl();
  CImageList images;
  ASSERT_TRUE(images.Create(kImagesBitmap, 16, 0, kMask));
  tree.SetImageList(&images);
  HTREEITEM item = tree.InsertItem("a.pat", 0, 0);
  // The caller owns the image list that CreateDragImage() returns, hence the unique_ptr. The
  // reference to its picture below is valid only while this pointer holds it.
  std::unique_ptr<CImageList> drag(tree.CreateDragImage(item));
  ASSERT_NE(drag, nullptr);
  ASSERT_EQ(drag->GetImageCount(), 1);
  const QImage& picture = *drag->Image(0);
  EXPECT_GT(picture.width(), 16 + 10);  // the image and the text beside it
  EXPECT_EQ(picture.pixel(8, picture.height() / 2), qRgb(220, 0, 0));
  EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0);

  // The point is the hot spot inside the image, and the window's corner is the pointer minus it:
  // (100, 50) gives (98, 47) and (120, 80) gives (118, 77). BeginDrag() makes the window but
  // leaves it hidden until DragEnter().
  ASSERT_TRUE(drag->BeginDrag(0, CPoint(2, 3)));
  QWidget* window = CImageList::DragWindowForTesting();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(CImageList::DragEnter(nullptr, CPoint(100, 50)));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isWindow());
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window->pos(), QPoint(98, 47));
  CImageList::DragMove(CPoint(120, 80));
  EXPECT_EQ(window->pos(), QPoint(118, 77));
  // Shown only where the image is: the red square, not the mask around it.
  EXPECT_TRUE(window->mask().contains(QPoint(8, picture.height() / 2)));
  EXPECT_FALSE(window->mask().contains(QPoint(1, 1)));
  // Hiding and leaving keep the drag alive with its window; EndDrag() removes the window, and
  // moving after that reports failure.
  CImageList::DragShowNolock(false);
  EXPECT_FALSE(window->isVisible());
  CImageList::DragShowNolock(true);
  CImageList::DragLeave(nullptr);
  EXPECT_FALSE(window->isVisible());
  CImageList::EndDrag();
  EXPECT_EQ(CImageList::DragWindowForTesting(), nullptr);
  EXPECT_FALSE(CImageList::DragMove(CPoint(0, 0)));

  // Drawing an image into a context keeps the mask transparent.
  CBitmap target;
  ASSERT_TRUE(target.CreateBitmap(20, 20));
  {
    // The context lives in an inner scope, so it is gone before the bitmap's pixels are read.
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&target);
    dc.FillSolidRect(CRect(0, 0, 20, 20), RGB(255, 255, 255));
    EXPECT_TRUE(images.Draw(&dc, 1, CPoint(2, 2), ILD_TRANSPARENT));
  }
  // The image was drawn at (2, 2): its frame corner (3, 3) lands on (5, 5) in blue, while its mask
  // pixel (1, 1) lands on (3, 3) and leaves the white background.
  EXPECT_EQ(target.Image()->pixel(2 + 3, 2 + 3), qRgb(0, 0, 200));
  EXPECT_EQ(target.Image()->pixel(2 + 1, 2 + 1), qRgb(255, 255, 255));
}

TEST_F(TreesListsTest, ListViewHoldsTextRowsRetitlesAColumnAndReportsADoubleClick) {
  auto* view = MakeView<RecordingList>(RUNTIME_CLASS(RecordingList));
  ASSERT_NE(view, nullptr);
  CListCtrl& list = view->GetListCtrl();
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  const char* titles[] = {"発音", "ﾊﾞﾝｸ", "ﾌﾟﾛｸﾞﾗﾑ", "定義", "ﾎﾞﾘｭｰﾑ", "ﾌｧｲﾙ名"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list.InsertColumn(c, titles[c], LVCFMT_LEFT, 40), c);
  EXPECT_GT(list.GetStringWidth("ﾌｧｲﾙ名"), list.GetStringWidth("ﾌ"));
  auto* table = qobject_cast<QTableView*>(list.GetWidget());
  ASSERT_NE(table, nullptr);
  LVCOLUMN column;
  // The mask names the text alone, so the width given at insertion must survive the new title.
  // Column 2 already has this title and has to keep it.
  column.mask = LVCF_TEXT;
  char text[] = "ﾌﾟﾛｸﾞﾗﾑ";
  column.pszText = text;
  ASSERT_TRUE(list.SetColumn(1, &column));
  EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QString("ﾌﾟﾛｸﾞﾗﾑ"));
  EXPECT_EQ(table->model()->headerData(2, Qt::Horizontal).toString(), QString("ﾌﾟﾛｸﾞﾗﾑ"));
  EXPECT_EQ(list.GetColumnWidth(1), 40);

  // Column 5 is filled for row 2 alone, which makes that row recognisable after a deletion.
  // Columns 3 and 4 are never set and read back as empty text.
  for (int row = 0; row < 4; ++row) {
    ASSERT_EQ(list.InsertItem(row, "楽器"), row);
    list.SetItemText(row, 1, "0");
    list.SetItemText(row, 2, std::to_string(row).c_str());
    list.SetItemText(row, 5, row == 2 ? "piano.pat" : "");
  }
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.GetItemText(2, 0), "楽器");
  EXPECT_EQ(list.GetItemText(2, 2), "2");
  EXPECT_EQ(list.GetItemText(2, 5), "piano.pat");
  EXPECT_EQ(list.GetItemText(3, 4), "");
  EXPECT_FALSE(list.SetItemText(9, 0, "x"));
  ASSERT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemText(1, 5), "piano.pat");  // the row below moved up
  EXPECT_EQ(list.GetSelectedCount(), 0u);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);

  // The click goes to column 3, an empty cell, and must still count for its whole row.
  const QPoint row1 = table->visualRect(table->model()->index(1, 3)).center();
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row1);
  ASSERT_EQ(view->notices.size(), 1u);
  EXPECT_EQ(view->notices[0].item, 1);
  EXPECT_EQ(list.GetSelectedCount(), 1u);
  // A search from -1 starts at the top, and a search from a row looks only below it, so the second
  // call shows that no other row is selected.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), -1);

  // The event is sent straight to the viewport and carries the position twice, in viewport and in
  // screen coordinates.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, row1, table->viewport()->mapToGlobal(row1));
  QApplication::sendEvent(table->viewport(), &menu);
  EXPECT_EQ(view->contextMenus, 1);
  ASSERT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(TreesListsTest, HorizontalSpinArrowsGiveTheDeltaTheParentSees) {
  class SpinDialog : public CDialog {
   public:
    SpinDialog() : CDialog(kSpinDialog) {}
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
      // The dialog is the control's parent and so gets its notifications directly. All of them are
      // answered with zero, which for UDN_DELTAPOS lets the change go ahead.
      if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == UDN_DELTAPOS) deltas.push_back(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
        return 0;
      }
      return CDialog::HandleMessage(message, wParam, lParam);
    }
    std::vector<int> deltas;
  } dialog;
  ASSERT_TRUE(dialog.Create(kSpinDialog));
  dialog.ShowWindow(SW_SHOW);
  CWnd* spin = dialog.GetDlgItem(kSpinId);
  ASSERT_NE(spin, nullptr);
  // The two arrows are child buttons found by their object names, so these names are part of what
  // the control must keep.
  auto* left = spin->GetWidget()->findChild<QToolButton*>("left");
  auto* right = spin->GetWidget()->findChild<QToolButton*>("right");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_LT(left->geometry().center().x(), right->geometry().center().x());
  EXPECT_EQ(left->arrowType(), Qt::LeftArrow);
  QTest::mouseClick(right, Qt::LeftButton);
  QTest::mouseClick(left, Qt::LeftButton);
  // The default range runs downwards, so the right (up) arrow gives -1, as the up arrow does.
  EXPECT_EQ(dialog.deltas, (std::vector<int>{-1, 1}));
  dialog.DestroyWindow();
}

}  // namespace
