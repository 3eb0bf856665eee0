// Scroll views over QAbstractScrollArea (the viewport is the view's picture; the scroll bars
// only send messages, the view moves itself) and edit views over QPlainTextEdit.
#include "platform/ui/views.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include "platform/ui/ui_internal.h"

namespace {

// The viewport handles its own events as any framework window does; the area around it only
// holds the scroll bars.
class ScrollArea : public QAbstractScrollArea {
 public:
  using QAbstractScrollArea::QAbstractScrollArea;

 protected:
  // Returning false lets the event go on to the viewport widget itself, where WindowBridge turns
  // it into messages. The base class would take paint, mouse and wheel events for the area's own
  // handlers.
  bool viewportEvent(QEvent*) override { return false; }
  // Nothing moves when a bar's value changes: the view redraws its whole picture after
  // ScrollToPosition has set the bars.
  void scrollContentsBy(int, int) override {}
};

// The same codes serve both directions; whether WM_HSCROLL or WM_VSCROLL carries them tells which
// bar was used. A dragged thumb arrives as SliderMove and takes the default branch. The caller has
// already dropped SliderNoAction.
UINT ScrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub:
      return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd:
      return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub:
      return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum:
      return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
      return SB_BOTTOM;
    default:
      return SB_THUMBTRACK;
  }
}

}  // namespace

// ---- scroll view -------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CScrollView, CView)
const CSize CScrollView::sizeDefault(0, 0);

// The scroll area becomes the view's widget and the bridge its client, so drawing, the client
// rectangle and mouse positions all refer to the viewport without the scroll bars. setViewport
// hands the bridge to the area, which deletes it.
QWidget* CScrollView::MakeWidget(QWidget* parent, QWidget** client) {
  auto* area = new ScrollArea(parent);
  auto* viewport = new WindowBridge(nullptr, WindowBridge::Role::Client);
  area->setViewport(viewport);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  *client = viewport;
  // The scroll bars say what the user did; the view answers it as its scroll messages do.
  QPointer<QWidget> self(viewport);
  for (int bar : {SB_HORZ, SB_VERT}) {
    QScrollBar* scroll = bar == SB_HORZ ? area->horizontalScrollBar() : area->verticalScrollBar();
    const UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    // Qt emits actionTriggered when sliderPosition is already new but value is still old. That is
    // why the thumb position comes from sliderPosition, while OnScroll can start from value and
    // add its own line or page.
    QObject::connect(scroll, &QAbstractSlider::actionTriggered, scroll, [self, scroll, message](int action) {
      if (!self || action == QAbstractSlider::SliderNoAction) return;
      const UINT code = ScrollCodeOf(action);
      const int position = code == SB_THUMBTRACK ? scroll->sliderPosition() : 0;
      ::SendMessage(ui_internal::WidgetHandle(self), message, MAKEWPARAM(code, unsigned(position)), 0);
    });
    // Letting go of the thumb sends its final position and then SB_ENDSCROLL, which OnScroll
    // ignores but an overriding view can use. The handle is read once: if the first message
    // destroys the view, the second finds no window, since handles are not reused.
    QObject::connect(scroll, &QAbstractSlider::sliderReleased, scroll, [self, scroll, message] {
      if (!self) return;
      const HWND h = ui_internal::WidgetHandle(self);
      ::SendMessage(h, message, MAKEWPARAM(SB_THUMBPOSITION, unsigned(scroll->sliderPosition())), 0);
      ::SendMessage(h, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    });
  }
  return area;
}

// Null while the view has no widget or the widget is not a scroll area. The methods below depend
// on that answer to do nothing or return zero.
QScrollBar* CScrollView::ScrollBar(int bar) const {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (!area) return nullptr;
  return bar == SB_HORZ ? area->horizontalScrollBar() : area->verticalScrollBar();
}

// Negative totals become zero. A total of 2000 by 1000 with default steps gives a page of 200 by
// 100 and a line of 20 by 10. The defaults are recognised by value, so passing a size of 0,0 asks
// for them too. The map mode is not used.
void CScrollView::SetScrollSizes(int, CSize total, const CSize& page, const CSize& line) {
  total_ = CSize(std::max(0, total.cx), std::max(0, total.cy));
  page_ = page == sizeDefault ? CSize(total_.cx / 10, total_.cy / 10) : page;
  line_ = line == sizeDefault ? CSize(page_.cx / 10, page_.cy / 10) : line;
  // Until this is set, WM_SIZE leaves the bars alone, because there is no total to compute a range
  // from.
  sized_ = true;
  UpdateBars();
  Invalidate();
}

// Derives each bar's range from the total size and the room left beside the other bar. With a
// total of 1000 by 800, room for 400 by 600 and bars 16 thick, both are needed: the horizontal
// range is 0..616 (1000 - 384) and the vertical 0..216 (800 - 584).
void CScrollView::UpdateBars() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (!area) return;
  // Showing one bar narrows the room for the other; two rounds settle it.
  for (int round = 0; round < 2; ++round) {
    // This is the viewport's size as if no bar were shown, so the result does not depend on which
    // bars are visible at the moment.
    const QSize room = area->maximumViewportSize();
    const bool both = total_.cx > room.width() && total_.cy > room.height();
    for (int bar : {SB_HORZ, SB_VERT}) {
      QScrollBar* scroll = ScrollBar(bar);
      const QSignalBlocker quiet(scroll);
      const int extent = bar == SB_HORZ ? total_.cx : total_.cy;
      int client = bar == SB_HORZ ? room.width() : room.height();
      const int across = bar == SB_HORZ ? area->verticalScrollBar()->sizeHint().width()
                                        : area->horizontalScrollBar()->sizeHint().height();
      const int otherExtent = bar == SB_HORZ ? total_.cy : total_.cx;
      const int otherRoom = bar == SB_HORZ ? room.height() : room.width();
      if (both || otherExtent > otherRoom) client -= across;
      // The inner limit covers a view smaller than the other bar's thickness, the outer one
      // content that fits, which gives the empty range 0..0.
      scroll->setRange(0, std::max(0, extent - std::max(0, client)));
      // Small totals round down to zero steps: a total of 50 gives a page of 5 and a line of 0.
      // Raising them to 1 keeps the arrows working.
      scroll->setPageStep(std::max(1, bar == SB_HORZ ? page_.cx : page_.cy));
      scroll->setSingleStep(std::max(1, bar == SB_HORZ ? line_.cx : line_.cy));
    }
  }
}

// The bars' values are the only record of the scroll position; the view holds no copy that could
// disagree with them.
CPoint CScrollView::GetScrollPosition() const {
  QScrollBar* h = ScrollBar(SB_HORZ);
  QScrollBar* v = ScrollBar(SB_VERT);
  return CPoint(h ? h->value() : 0, v ? v->value() : 0);
}

void CScrollView::ScrollToPosition(CPoint position) {
  for (int bar : {SB_HORZ, SB_VERT}) {
    QScrollBar* scroll = ScrollBar(bar);
    if (!scroll) continue;
    const QSignalBlocker quiet(scroll);
    scroll->setValue(bar == SB_HORZ ? position.x : position.y);
  }
  Invalidate();
}

int CScrollView::GetScrollPos(int bar) const {
  QScrollBar* scroll = ScrollBar(bar);
  return scroll ? scroll->value() : 0;
}

// Returns the position before the change, or 0 without a bar. The bar itself clamps the new value
// to its range.
int CScrollView::SetScrollPos(int bar, int position, BOOL redraw) {
  QScrollBar* scroll = ScrollBar(bar);
  if (!scroll) return 0;
  const int old = scroll->value();
  const QSignalBlocker quiet(scroll);
  scroll->setValue(position);
  if (redraw) Invalidate();
  return old;
}

BOOL CScrollView::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
  QScrollBar* scroll = ScrollBar(bar);
  if (!scroll || !info || scroll->maximum() <= scroll->minimum()) return false;
  // The page is what the range leaves over. For a total of 1000 with 300 visible, the bar's
  // maximum is 700, so the page is 300, nMin..nMax is 0..999 and the largest position is 999 - 300
  // + 1 = 700.
  const int page = scroll->maximum() >= 0 ? (bar == SB_HORZ ? total_.cx : total_.cy) - scroll->maximum() : 0;
  if (mask & SIF_RANGE) info->nMin = 0, info->nMax = (bar == SB_HORZ ? total_.cx : total_.cy) - 1;
  if (mask & SIF_PAGE) info->nPage = UINT(std::max(0, page));
  if (mask & SIF_POS) info->nPos = scroll->value();
  if (mask & SIF_TRACKPOS) info->nTrackPos = scroll->sliderPosition();
  // Only the fields named in the mask are written; the others keep what the caller had in them.
  info->fMask = mask;
  return true;
}

// Scrolled down by 300, the origin becomes 0,-300, so logical y 300 lands on the first visible
// row. Drawing code can use logical coordinates without knowing the scroll position.
void CScrollView::OnPrepareDC(CDC* dc) {
  const CPoint p = GetScrollPosition();
  dc->SetViewportOrg(-p.x, -p.y);
  CView::OnPrepareDC(dc);
}

// Returns true only when the position moved. Codes without a case here, such as SB_ENDSCROLL,
// change nothing.
BOOL CScrollView::OnScroll(int bar, UINT code, int position) {
  QScrollBar* scroll = ScrollBar(bar);
  if (!scroll) return false;
  const int line = std::max(1, bar == SB_HORZ ? line_.cx : line_.cy);
  const int page = std::max(1, bar == SB_HORZ ? page_.cx : page_.cy);
  int target = scroll->value();
  switch (code) {
    case SB_LINEUP:
      target -= line;
      break;
    case SB_LINEDOWN:
      target += line;
      break;
    case SB_PAGEUP:
      target -= page;
      break;
    case SB_PAGEDOWN:
      target += page;
      break;
    case SB_TOP:
      target = 0;
      break;
    case SB_BOTTOM:
      target = scroll->maximum();
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      target = position;
      break;
    default:
      return false;
  }
  // Steps past an end stop at it: from 95 with a page of 10 and a maximum of 100, the target 105
  // becomes 100. Another page down then finds nothing to change and saves the redraw.
  target = std::clamp(target, scroll->minimum(), scroll->maximum());
  if (target == scroll->value()) return false;
  // Starting from the present position keeps the other direction where it is.
  CPoint p = GetScrollPosition();
  (bar == SB_HORZ ? p.x : p.y) = target;
  ScrollToPosition(p);
  return true;
}

LRESULT CScrollView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A scroll message from a child control (a track bar) is not the view's own.
      if (lParam) break;
      OnScroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam), int(int16_t(HIWORD(wParam))));
      return 0;
    case WM_SIZE:
      if (sized_) UpdateBars();
      break;
    case WM_MOUSEWHEEL: {
      // The wheel delta is a signed value packed in the high word, positive away from the user. A
      // delta of -240 gives two steps down, +120 one step up. Each step goes through the virtual
      // OnScroll as a line.
      const int steps = -int(int16_t(HIWORD(wParam))) / 120;
      for (int i = 0; i < std::abs(steps); ++i) OnScroll(SB_VERT, steps > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
      return 0;
    }
    default:
      break;
  }
  return CView::HandleMessage(message, wParam, lParam);
}

// ---- edit view ------------------------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CEditView, CView)

BOOL CEditView::PreCreateWindow(CREATESTRUCT& cs) {
  // Visibility and being a child stay the creator's choice. As this only adds styles, an override
  // that wants one gone has to remove it after calling this method.
  cs.style |= dwStyleDefault & ~(WS_VISIBLE | WS_CHILD);
  return CView::PreCreateWindow(cs);
}

// The view's own widget is a plain bridge; the edit is put inside it during WM_CREATE. With no
// separate client, GetClientWidget falls back to the bridge.
QWidget* CEditView::MakeWidget(QWidget* parent, QWidget** client) {
  auto* widget = new WindowBridge(parent, WindowBridge::Role::Whole);
  *client = nullptr;
  return widget;
}

// Asks the view through its own virtual message function, with a temporary device context for the
// answer. The text colour is read from that context, but the background comes from the returned
// brush; without a brush the edit gets the style's standard colours.
void CEditView::AskColours() {
  auto* edit = qobject_cast<QPlainTextEdit*>(edit_.GetWidget());
  if (!edit) return;
  CDC dc;
  const LRESULT brush = HandleMessage(WM_REFLECT_BASE + WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&dc),
                                      reinterpret_cast<LPARAM>(edit_.GetSafeHwnd()));
  const CBrush* b = CBrush::FromHandle(reinterpret_cast<HBRUSH>(brush));
  const bool coloured = b != nullptr;
  const COLORREF text = dc.GetTextColor(), back = b ? b->Color() : 0;
  // This runs before each paint. Setting a palette schedules another paint, so an unchanged answer
  // must stop here or the edit would keep repainting.
  if (coloured == coloured_ && text == text_ && back == back_) return;
  coloured_ = coloured, text_ = text, back_ = back;
  // Starting from the standard palette rather than the current one removes earlier colours when
  // the view no longer gives a brush.
  QPalette palette = edit->style()->standardPalette();
  if (coloured) {
    palette.setColor(QPalette::Text, ui_internal::ToQColor(text));
    palette.setColor(QPalette::Base, ui_internal::ToQColor(back));
  }
  edit->setPalette(palette);
}

LRESULT CEditView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const LRESULT r = CView::HandleMessage(message, wParam, lParam);
      if (r == -1) return -1;
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      const DWORD style = cs ? cs->style : dwStyleDefault;
      auto* edit = new QPlainTextEdit(GetClientWidget());
      edit->setLineWrapMode((style & WS_HSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
      edit->setReadOnly(style & ES_READONLY);
      edit->setFrameShape(QFrame::NoFrame);
      edit->setFont(GetClientWidget()->font());
      // The low 16 bits hold the styles specific to the control; the window styles in the upper
      // half belong to the view and are not passed on.
      CREATESTRUCT ecs{"EDIT", nullptr, WS_CHILD | WS_VISIBLE | (style & 0xFFFF), 0, CRect(), this, 1};
      if (!edit_.AttachNewWidget(edit, ecs)) return -1;
      // From here on SetWindowText and GetWindowText on the view work on the edit's text.
      GetWidget()->setProperty(ui_internal::kTextWidgetProperty, QVariant::fromValue<QObject*>(edit));
      QPointer<QPlainTextEdit> e(edit);
      // A change travels as WM_COMMAND from the edit to the view, which reflects it to itself, and
      // the default answer there marks the document modified.
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [e] {
        if (e) ui_internal::NotifyParent(e, WM_COMMAND, EN_CHANGE);
      });
      // The colours are asked for before each repaint, as the control asks its parent.
      struct AskBeforePaint : QObject {
        HWND view;
        explicit AskBeforePaint(QObject* parent, HWND v) : QObject(parent), view(v) {}
        // Returning false lets the paint go on. The filter holds a handle instead of a pointer, so
        // once the view is gone the lookup finds nothing.
        bool eventFilter(QObject*, QEvent* ev) override {
          if (ev->type() == QEvent::Paint)
            if (auto* v = dynamic_cast<CEditView*>(CWnd::FromHandle(view))) v->AskColours();
          return false;
        }
      };
      // The text is painted in the edit's viewport, so paint events have to be watched there. The
      // edit owns the filter and deletes it.
      edit->viewport()->installEventFilter(new AskBeforePaint(edit, GetSafeHwnd()));
      AskColours();
      return r;
    }
    case WM_SIZE:
      if (edit_.GetWidget()) edit_.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      if (edit_.GetWidget()) edit_.GetWidget()->setFocus();
      break;
    case WM_SETFONT:
      // The base records the font for WM_GETFONT and sets it on the bridge; the edit then needs it
      // set separately.
      CView::HandleMessage(message, wParam, lParam);
      if (CFont* font = CFont::FromHandle(reinterpret_cast<HFONT>(wParam));
          font && font->Font() && edit_.GetWidget())
        edit_.GetWidget()->setFont(*font->Font());
      return 0;
    case WM_COMMAND:
      // Only the view's own edit is reflected; other commands go on to the base. The 1 tells
      // OnCmdMsg that the command was handled.
      if (HIWORD(wParam) == EN_CHANGE && lParam == reinterpret_cast<LPARAM>(edit_.GetSafeHwnd())) {
        HandleMessage(WM_REFLECT_BASE + WM_COMMAND, wParam, lParam);
        return 1;
      }
      break;
    case WM_REFLECT_BASE + WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE)
        if (CDocument* document = GetDocument()) document->SetModifiedFlag(true);
      return 0;
    case WM_REFLECT_BASE + WM_CTLCOLOREDIT:
      return 0;
    default:
      break;
  }
  return CView::HandleMessage(message, wParam, lParam);
}

// ---- control view ---------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CCtrlView, CView)

LRESULT CCtrlView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      if (CView::HandleMessage(message, wParam, lParam) == -1) return -1;
      CRect client;
      GetClientRect(&client);
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // Styles can come from the window or from its creation data, so both are joined, and only
      // the low half meant for the control is kept. If CreateControl fails, the -1 makes creation
      // of the whole view fail.
      const DWORD style = (GetStyle() | (cs ? cs->style : 0)) & 0xFFFF;
      return CreateControl(WS_CHILD | WS_VISIBLE | style, client) ? 0 : -1;
    }
    case WM_SIZE:
      // A size message can come before WM_CREATE has made the control, hence the test for its
      // handle.
      if (Control().GetSafeHwnd()) Control().MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      if (Control().GetWidget()) Control().GetWidget()->setFocus();
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Notifications from the view's own control come back to its virtual message function; those
      // from other senders take the base's path.
      if (header && header->hwndFrom == Control().GetSafeHwnd())
        return HandleMessage(WM_REFLECT_BASE + WM_NOTIFY, wParam, lParam);
      break;
    }
    case WM_REFLECT_BASE + WM_NOTIFY:
      return 0;
    default:
      break;
  }
  return CView::HandleMessage(message, wParam, lParam);
}
