// Scroll and edit views: the real scroll bar dragged moves the drawing origin and sends the
// scroll messages; the edit view's reflected colours and change notifications, its picture,
// and the edit control's selection, replacing at the caret and scrolling to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "platform/ui/ui.h"
#include "programs/common/tests/helpers/app_driving.h"
#include "programs/common/tests/helpers/reference_picture.h"

namespace {

// Drives scroll and edit views inside a real frame window with synthetic mouse and key events,
// then checks what the views recorded, drew or notified. The fixture starts the application once
// for the suite and gives each test its own frame and document. MakeView creates the view from its
// runtime class, lays it out and runs its initial update, so a test starts with a view that is
// ready for input. The derived views override HandleMessage to log what arrives before they pass
// it on or consume it.
class PlainDoc : public CDocument {};

struct ScrollMessage {
  UINT code;
  int position;
};

class MarkerView : public CScrollView {
  DECLARE_DYNCREATE(MarkerView)

 public:
  static constexpr int kMarkerX = 300;
  // A width of 1200 is far more than the 320-pixel frame and a height of 100 fits in it, so only
  // the horizontal bar is needed.
  void OnInitialUpdate() override { SetScrollSizes(MM_TEXT, CSize(1200, 100), sizeDefault, CSize(1, 1)); }
  void OnDraw(CDC* dc) override {
    origins.push_back(dc->GetViewportOrg());
    dc->FillSolidRect(CRect(0, 0, 1200, 100), RGB(255, 255, 255));
    dc->FillSolidRect(CRect(kMarkerX, 10, kMarkerX + 10, 20), RGB(255, 0, 0));
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The position travels as a signed 16-bit high word, so 0xFFFF reads as -1 and not 65535.
    // Logging before the base class acts keeps the messages in their order of arrival.
    if (message == WM_HSCROLL) scrolls.push_back({LOWORD(wParam), int(int16_t(HIWORD(wParam)))});
    return CScrollView::HandleMessage(message, wParam, lParam);
  }
  std::vector<ScrollMessage> scrolls;
  std::vector<CPoint> origins;
};
IMPLEMENT_DYNCREATE(MarkerView, CScrollView)

// An edit view coloured as the patch editor's report panes: light grey on black, typing
// consumed so that it never marks the document modified.
class ReportView : public CEditView {
  DECLARE_DYNCREATE(ReportView)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_REFLECT_BASE + WM_CTLCOLOREDIT: {
        auto* dc = reinterpret_cast<CDC*>(wParam);
        dc->SetTextColor(RGB(0xC0, 0xC0, 0xC0));
        dc->SetBkColor(RGB(0, 0, 0));
        // The brush is a member because its handle is still in use after this call returns.
        return reinterpret_cast<LRESULT>(HBRUSH(black));
      }
      case WM_REFLECT_BASE + WM_COMMAND:
        // Returning here keeps the notification from CEditView, whose own handling marks the
        // document modified, as the plain edit view's test shows.
        if (HIWORD(wParam) == EN_CHANGE) {
          ++changes;
          return 0;
        }
        break;
      default:
        break;
    }
    return CEditView::HandleMessage(message, wParam, lParam);
  }
  CBrush black{RGB(0, 0, 0)};
  int changes = 0;
};
IMPLEMENT_DYNCREATE(ReportView, CEditView)

class ViewsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both arrays are static because QApplication needs its argument data to stay valid for as
    // long as it lives.
    static char name[] = "views_test";
    static char* argv[] = {name, nullptr};
    AfxInitApplication(1, argv);
    // A caret that does not blink, so that a picture never depends on when it is taken.
    QApplication::setCursorFlashTime(0);
  }
  void SetUp() override {
    // A fatal failure here makes the test framework skip the test body, so no test runs without a
    // frame.
    ASSERT_TRUE(frame.LoadFrame(0, WS_CAPTION | WS_THICKFRAME));
    frame.MoveWindow(CRect(0, 0, 320, 160));
  }
  void TearDown() override { frame.DestroyWindow(); }
  template <class View>
  View* MakeView(const CRuntimeClass* viewClass, UINT id = AFX_IDW_PANE_FIRST) {
    CCreateContext context;
    context.m_pNewViewClass = viewClass;
    context.m_pCurrentDoc = &doc;
    // A view of another class gives null here, which the callers check before they use it.
    auto* view = dynamic_cast<View*>(frame.CreateView(&context, id));
    frame.RecalcLayout();
    frame.InitialUpdateFrame(&doc, true);
    // The condition never holds, so this is a bounded wait that lets queued show and paint events
    // be handled.
    PumpUntil([] { return false; }, 30);
    return view;
  }

  class Frame : public CFrameWnd {
   public:
    // An MFC frame deletes itself at this point by default. This one is a member of the fixture,
    // so it must outlive its window.
    void PostNcDestroy() override {}
  } frame;
  PlainDoc doc;
};

TEST_F(ViewsTest, DraggingTheScrollBarSendsScrollMessagesAndMovesTheDrawingOrigin) {
  auto* view = MakeView<MarkerView>(RUNTIME_CLASS(MarkerView));
  ASSERT_NE(view, nullptr);
  QScrollBar* bar = view->ScrollBar(SB_HORZ);
  ASSERT_TRUE(bar->isVisible());
  SCROLLINFO info;
  ASSERT_TRUE(view->GetScrollInfo(SB_HORZ, &info));
  // The range includes its last value: 1200 pixels are the positions 0 to 1199.
  EXPECT_EQ(info.nMax, 1199);
  EXPECT_EQ(int(info.nPage), view->GetClientWidget()->width());
  EXPECT_FALSE(view->GetScrollInfo(SB_VERT, &info)) << "the height fits: no vertical bar";

  // The bar's own option builder is protected, so the option is filled from its public values. The
  // style can then tell where the handle lies, whatever the style's metrics are.
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Horizontal;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = option.sliderValue = bar->value();
  option.pageStep = bar->pageStep();
  option.singleStep = bar->singleStep();
  const QRect handle =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
  ASSERT_TRUE(handle.isValid());
  const QPoint from = handle.center(), to = from + QPoint(60, 0);
  QTest::mousePress(bar, Qt::LeftButton, {}, from);
  // A stop halfway makes the drag produce tracking messages before the release.
  QTest::mouseMove(bar, from + QPoint(30, 0));
  QTest::mouseMove(bar, to);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, to);

  ASSERT_FALSE(view->scrolls.empty());
  EXPECT_EQ(view->scrolls.front().code, SB_THUMBTRACK);
  ASSERT_GE(view->scrolls.size(), 2u);
  EXPECT_EQ(view->scrolls[view->scrolls.size() - 2].code, SB_THUMBPOSITION);
  EXPECT_EQ(view->scrolls.back().code, SB_ENDSCROLL);
  const int position = view->GetScrollPosition().x;
  // A pixel of the bar stands for several pixels of content, so a 60-pixel drag moves well past
  // 20. The bound is loose because the track's length depends on the style.
  EXPECT_GT(position, 20);
  EXPECT_EQ(view->scrolls[view->scrolls.size() - 2].position, position);
  EXPECT_EQ(bar->value(), position);

  // The picture is drawn with logical 0,0 that far to the left.
  const QImage picture = view->GetClientWidget()->grab().toImage();
  ASSERT_FALSE(view->origins.empty());
  EXPECT_EQ(view->origins.back(), CPoint(-position, 0));
  // At position 200, for example, the marker covers x 100 to 109: pixel 105 is red and pixel 97 is
  // still background.
  const int x = MarkerView::kMarkerX - position;
  EXPECT_EQ(picture.pixelColor(x + 5, 15), QColor(255, 0, 0));
  EXPECT_EQ(picture.pixelColor(x - 3, 15), QColor(255, 255, 255));

  // Scrolling by program: clamped to the range, no scroll message.
  view->scrolls.clear();
  view->ScrollToPosition(CPoint(5000, 0));
  EXPECT_EQ(view->GetScrollPosition().x, bar->maximum());
  EXPECT_TRUE(view->scrolls.empty());
}

TEST_F(ViewsTest, EditViewTakesItsReflectedColoursAndConsumesItsChangeNotifications) {
  auto* report = MakeView<ReportView>(RUNTIME_CLASS(ReportView));
  ASSERT_NE(report, nullptr);
  CFont font;
  LOGFONT log;
  // A negative height asks for the character height, here 12 pixels, rather than the cell height.
  log.lfHeight = -12;
  std::strcpy(log.lfFaceName, "Noto Sans CJK JP");
  ASSERT_TRUE(font.CreateFontIndirect(&log));
  report->SetFont(&font, true);
  EXPECT_EQ(report->GetFont(), &font);
  report->SetWindowText("===== 音色ヘッダ =====\r\nSamples: 2\r\nRate 44100 Hz");
  auto* edit = qobject_cast<QPlainTextEdit*>(report->GetEditCtrl().GetWidget());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(report->changes, 1);  // the program's own text counts as a change as well
  EXPECT_FALSE(doc.IsModified());
  // Without the focus no caret is drawn, so the picture holds only text and colours.
  edit->clearFocus();
  PumpUntil([] { return false; }, 30);
  EXPECT_TRUE(MatchesReference(report->GetWidget()->grab().toImage(),
                               "platform/ui/tests/references/edit_view.png", 24, "platform_ui_views_test"));

  // Typed keys reach the edit; its changes come back to the view, which consumes them.
  edit->setFocus();
  // The click puts the caret at the start of the text, so the typed letters become its first two
  // characters.
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  QTest::keyClicks(edit, "ab");
  // One change came from SetWindowText and one from each of the two keys.
  EXPECT_EQ(report->changes, 3);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(report->GetWindowText().substr(0, 2), "ab");
}

TEST_F(ViewsTest, PlainEditViewMarksItsDocumentModifiedOnTyping) {
  auto* view = MakeView<CEditView>(RUNTIME_CLASS(CEditView));
  ASSERT_NE(view, nullptr);
  auto* edit = qobject_cast<QPlainTextEdit*>(view->GetEditCtrl().GetWidget());
  edit->setFocus();
  QTest::keyClicks(edit, "x");
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(ViewsTest, EditSelectionCountsBytesWithCrLfAndReplacesAtTheCaret) {
  auto* view = MakeView<ReportView>(RUNTIME_CLASS(ReportView));
  CEdit& edit = view->GetEditCtrl();
  view->SetWindowText("ab\r\n二cd");
  edit.SetSel(7, 7);  // after "ab", CR LF and the three bytes of 二
  edit.ReplaceSel("Z");
  EXPECT_EQ(view->GetWindowText(), "ab\r\n二Zcd");
  int start = -1, end = -1;
  edit.GetSel(start, end);
  // The caret ends behind the inserted byte: 7 + 1 = 8.
  EXPECT_EQ(start, 8);
  EXPECT_EQ(end, 8);
  DWORD s = 0, e = 0;
  const LRESULT both =
      edit.SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(s, 8u);
  EXPECT_EQ(e, 8u);
  // The answer also packs both ends into one value, the start in the low word and the end in the
  // high word.
  EXPECT_EQ(both, MAKELPARAM(8, 8));
  // An end of -1 means the end of the text, so the selection covers each byte, CR LF pairs
  // included.
  edit.SetSel(0, -1);
  edit.GetSel(start, end);
  EXPECT_EQ(end, int(view->GetWindowText().size()));

  // The caret at the end of a long text, scrolled into view.
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
  view->SetWindowText(lines);
  auto* plain = qobject_cast<QPlainTextEdit*>(edit.GetWidget());
  plain->verticalScrollBar()->setValue(0);
  edit.SetSel(int(lines.size()), int(lines.size()));
  // SetSel may scroll by itself, so the bar is put back to the top. Only EM_SCROLLCARET can then
  // account for the movement checked below.
  plain->verticalScrollBar()->setValue(0);
  EXPECT_EQ(plain->verticalScrollBar()->value(), 0);
  edit.SendMessage(EM_SCROLLCARET);
  // The bar of a QPlainTextEdit counts lines, and only a few of the 200 fit into the frame, so
  // reaching the end takes it well past 100.
  EXPECT_GT(plain->verticalScrollBar()->value(), 100);
}

}  // namespace
