// Windows: the handle table, the message entry and default handling, the widget bridge that
// turns Qt's events into messages, geometry, timers and dropped files.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimerEvent>
#include <QUrl>

#include "platform/ui/ui_internal.h"

namespace {

// This property is the link from a widget back to its window: Qt hands over widgets, and the
// handle stored here leads through the table to the CWnd. The text property below keeps the text
// of widgets that have none of their own.
const char* const kHandleProperty = "velmoHwnd";
const char* const kTextProperty = "velmoText";

// Ordered by handle, so children come back in creation order.
std::map<uintptr_t, CWnd*>& Table() {
  static std::map<uintptr_t, CWnd*> table;
  return table;
}
// Handles start at 0x10000 and go up by 4: 0x10000, 0x10004 and so on. RegisterWindow and
// ReserveHandle share the counter, so a reserved handle cannot clash with a window's.
uintptr_t nextHandle = 0x10000;

// Controls the framework made for a parent, owned here until ReleaseControls deletes them.
std::map<CWnd*, std::vector<std::unique_ptr<CWnd>>>& Adopted() {
  static std::map<CWnd*, std::vector<std::unique_ptr<CWnd>>> adopted;
  return adopted;
}

// The window that holds the mouse. Read it through GetCapture, which drops a handle whose window
// has gone.
HWND captured = nullptr;
bool cursorOverridden = false;
CPoint cursorOverride;

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WPARAM keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

}  // namespace

namespace ui_internal {

// Gives the key, not the character: A has the same code with or without Shift, and the text
// arrives separately as WM_CHAR. Return and the keypad's Enter share one code. For 0 the bridge
// sends no WM_KEYDOWN or WM_KEYUP.
UINT VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return UINT('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return UINT('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + UINT(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Comma:
      return VK_OEM_COMMA;
    case Qt::Key_Period:
      return VK_OEM_PERIOD;
    case Qt::Key_Slash:
      return VK_OEM_2;
    default:
      return 0;
  }
}

}  // namespace ui_internal

// ---- handle table ------------------------------------------------------------------------
namespace ui_internal {

HWND RegisterWindow(CWnd* wnd) {
  const uintptr_t h = nextHandle;
  nextHandle += 4;
  Table()[h] = wnd;
  return reinterpret_cast<HWND>(h);
}

// Uses up a number without a table entry, so LookUp answers null for it.
HWND ReserveHandle() {
  const uintptr_t h = nextHandle;
  nextHandle += 4;
  return reinterpret_cast<HWND>(h);
}

void UnregisterWindow(HWND hwnd) { Table().erase(reinterpret_cast<uintptr_t>(hwnd)); }

// Subclassing changes the object behind a handle while the handle stays the same, so code holding
// the handle reaches the new object. An unknown handle is ignored.
void RetargetWindow(HWND hwnd, CWnd* wnd) {
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  if (it != Table().end()) it->second = wnd;
}

CWnd* LookUp(HWND hwnd) {
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  return it == Table().end() ? nullptr : it->second;
}

// Accepts a null widget because many windows have no separate client. Storing a null handle cuts
// the link.
void SetWidgetHandle(QWidget* widget, HWND hwnd) {
  if (widget)
    widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(hwnd)));
}

// A widget without the property yields a null handle, which is not in the table, so WindowOfWidget
// answers null for widgets that belong to no window.
HWND WidgetHandle(const QWidget* widget) {
  if (!widget) return nullptr;
  return reinterpret_cast<HWND>(uintptr_t(widget->property(kHandleProperty).toULongLong()));
}

CWnd* WindowOfWidget(const QWidget* widget) { return LookUp(WidgetHandle(widget)); }

// Returns a copy of the list, so callers can destroy the children while walking it even though
// each destruction removes an entry from the table.
std::vector<CWnd*> ChildWindows(const CWnd* parent) {
  std::vector<CWnd*> children;
  for (auto& [handle, wnd] : Table())
    if (wnd->GetParent() == parent) children.push_back(wnd);
  return children;
}

// The style alone is not enough: the widget must also be a top-level one for Qt.
std::vector<CWnd*> TopLevelWindows() {
  std::vector<CWnd*> windows;
  for (auto& [handle, wnd] : Table())
    if (!(wnd->GetStyle() & WS_CHILD) && wnd->GetWidget() && wnd->GetWidget()->isWindow())
      windows.push_back(wnd);
  return windows;
}

void AdoptControl(CWnd* parent, std::unique_ptr<CWnd> control) {
  Adopted()[parent].push_back(std::move(control));
}

// The controls are moved out and their entry erased before they are deleted. Their destructors can
// call this function for children of their own, and the map must not hold a half-deleted list at
// that time.
void ReleaseControls(CWnd* parent) {
  auto it = Adopted().find(parent);
  if (it == Adopted().end()) return;
  auto controls = std::move(it->second);
  Adopted().erase(it);
  controls.clear();
}

// For WM_COMMAND the caller passes only the notification code; the control's id is added in the
// low word and the code goes to the high word. Other messages keep their wParam. The parent gets
// the control's handle in lParam. A widget without a window or parent sends nothing.
void NotifyParent(QWidget* control, UINT message, WPARAM wParam) {
  CWnd* wnd = WindowOfWidget(control);
  if (!wnd || !wnd->GetParent()) return;
  const HWND self = wnd->GetSafeHwnd();
  if (message == WM_COMMAND) wParam = MAKEWPARAM(wnd->GetDlgCtrlID(), unsigned(wParam));
  ::SendMessage(wnd->GetParent()->GetSafeHwnd(), message, wParam, reinterpret_cast<LPARAM>(self));
}

QColor ToQColor(COLORREF c) { return QColor::fromRgb(ColorRefToArgb(c)); }

}  // namespace ui_internal

using namespace ui_internal;

// Fixed colours instead of the desktop's theme, so pictures come out the same everywhere. An index
// without a case gets the button face colour.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNFACE:
      return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
      return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
      return RGB(109, 109, 109);
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
      return RGB(105, 105, 105);
    default:
      return RGB(240, 240, 240);
  }
}

const CRuntimeClass CCmdTarget::classCCmdTarget{"CCmdTarget", nullptr, nullptr};
LRESULT CCmdTarget::HandleMessage(UINT, WPARAM, LPARAM) { return 0; }

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

// ---- CWnd --------------------------------------------------------------------------------
CWnd::CWnd() = default;

// A subclassing object gives the window back to the object it took it from. Otherwise children go
// first, then the table entry, then adopted controls. The widget is deleted later because this may
// run inside one of its own event handlers.
CWnd::~CWnd() {
  if (!hwnd_) return;
  if (superWnd_) {
    UnsubclassWindow();
    return;
  }
  // A window object that goes away with its window still there takes the window along,
  // without the post-destruction call (the object is half gone already).
  QWidget* widget = widget_;
  for (CWnd* child : ChildWindows(this)) child->DestroyWindow();
  DetachAfterDestroy();
  ReleaseControls(this);
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
}

QWidget* CWnd::GetClientWidget() const { return client_ ? client_ : widget_; }

CWnd* CWnd::FromHandle(HWND hwnd) { return LookUp(hwnd); }

// Ties a new widget to this object, sends WM_CREATE and shows the window. Returns false when the
// handler refuses with -1 or when the window did not survive its own creation.
BOOL CWnd::AttachNewWidget(QWidget* widget, const CREATESTRUCT& cs, QWidget* client) {
  // Registration comes first because everything after it, WM_CREATE handlers above all, may send
  // messages to the handle or look up the window.
  hwnd_ = RegisterWindow(this);
  widget_ = widget;
  client_ = client;
  SetWidgetHandle(widget, hwnd_);
  SetWidgetHandle(client, hwnd_);
  parent_ = cs.parent;
  owner_ = cs.parent;
  style_ = cs.style;
  exStyle_ = cs.dwExStyle;
  id_ = cs.id;
  if (cs.lpszClass) widget->setObjectName(cs.lpszClass);
  if (cs.lpszName) SetWindowText(cs.lpszName);
  if (!(style_ & WS_CHILD)) {
    // A top-level window with an empty rectangle is moved but keeps its default size; a child
    // takes the rectangle as given.
    widget->move(cs.rect.left, cs.rect.top);
    if (!cs.rect.IsRectEmpty()) widget->resize(cs.rect.Width(), cs.rect.Height());
  } else {
    widget->setGeometry(cs.rect.left, cs.rect.top, cs.rect.Width(), cs.rect.Height());
  }
  if (style_ & WS_DISABLED) widget->setEnabled(false);
  if (exStyle_ & WS_EX_ACCEPTFILES) DragAcceptFiles(true);
  // The handler gets a copy, so it can write to the structure without changing the caller's.
  CREATESTRUCT copy = cs;
  if (WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&copy)) == -1) {
    // The handler may have destroyed the window itself before answering -1.
    if (hwnd_) DestroyWindow();
    return false;
  }
  // It may also have destroyed the window and still reported success.
  if (!hwnd_) return false;
  // Shown last, so that what WM_CREATE builds is in place when the window appears.
  if (style_ & WS_VISIBLE) widget_->setVisible(true);
  return true;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    const CRect& rect, CWnd* parent, UINT id) {
  if (hwnd_) return false;
  QWidget* parentWidget = parent ? parent->GetClientWidget() : nullptr;
  Qt::WindowFlags flags;
  if (!(style & WS_CHILD)) {
    flags = Qt::Window;
    if (exStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
  }
  auto* widget = new WindowBridge(parentWidget, WindowBridge::Role::Whole, flags);
  // Hiding the widget explicitly matters for children: Qt would otherwise show them together with
  // their parent, even without WS_VISIBLE.
  widget->setVisible(false);
  CREATESTRUCT cs{className, windowName, style, exStyle, rect, parent, id};
  if (!AttachNewWidget(widget, cs)) return false;
  return true;
}

// Cuts each link between object, handle and widget. The widget lives on until Qt deletes it, but
// with its timers stopped and its handle property cleared, later events no longer reach this
// object.
void CWnd::DetachAfterDestroy() {
  if (auto* bridge = dynamic_cast<WindowBridge*>(widget_)) bridge->killAllTimers();
  if (auto* bridge = dynamic_cast<WindowBridge*>(client_)) bridge->killAllTimers();
  if (hwnd_) {
    ForgetPublishedWindow(hwnd_);
    UnregisterWindow(hwnd_);
  }
  SetWidgetHandle(widget_, nullptr);
  SetWidgetHandle(client_, nullptr);
  hwnd_ = nullptr;
  widget_ = nullptr;
  client_ = nullptr;
}

// Takes the window down in order: WM_DESTROY while children and widget still exist, then the
// children, the links, the adopted controls and the widget, and PostNcDestroy at the end. Returns
// false when there is no window.
BOOL CWnd::DestroyWindow() {
  if (!hwnd_) return false;
  if (IsServingSentMessages()) {
    // Destroying a window from inside a sent message would pull it away under the code that
    // waits further up the stack; it goes once that wait is over.
    return ::PostMessage(hwnd_, kMsgDeferredDestroy, 0, 0);
  }
  // A window whose WM_DESTROY handler runs the message loop may be told to go again.
  if (destroying_) return true;
  destroying_ = true;
  // The WM_DESTROY handler can destroy the window or even delete this object. The lookup below
  // compares the saved handle's entry with this pointer and reads no member, so it works in both
  // cases.
  const HWND self = hwnd_;
  WindowProc(WM_DESTROY, 0, 0);
  if (LookUp(self) != this) return true;  // destroyed meanwhile
  for (CWnd* child : ChildWindows(this)) child->DestroyWindow();
  QWidget* widget = widget_;
  DetachAfterDestroy();
  ReleaseControls(this);
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
  destroying_ = false;
  CWinApp* app = AfxGetApp();
  // Losing the main window ends the program. The pointer is cleared first so that nothing finds
  // the dead window through the application.
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  // An override may delete the object here, so no member may be touched after this call.
  PostNcDestroy();
  return true;
}

// Takes over an existing window under its old handle. Messages now come to this object first, and
// what it leaves to CWnd::HandleMessage goes on to the old one. Fails when the handle has no
// window or this object already has one.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  CWnd* old = LookUp(hwnd);
  if (!old || hwnd_) return false;
  superWnd_ = old;
  hwnd_ = hwnd;
  widget_ = old->widget_;
  client_ = old->client_;
  parent_ = old->parent_;
  owner_ = old->owner_;
  style_ = old->style_;
  exStyle_ = old->exStyle_;
  id_ = old->id_;
  // The window is this object's now; the old one only handles what is passed on to it.
  old->hwnd_ = nullptr;
  RetargetWindow(hwnd, this);
  return true;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  CWnd* item = parent ? parent->GetDlgItem(id) : nullptr;
  return item && SubclassWindow(item->GetSafeHwnd());
}

// Undoes SubclassWindow: the table and the handle go back to the previous object, which kept its
// widget pointers all along. This object ends without a window and its destructor then has nothing
// to take down.
HWND CWnd::UnsubclassWindow() {
  if (!superWnd_) return nullptr;
  const HWND hwnd = hwnd_;
  RetargetWindow(hwnd, superWnd_);
  superWnd_->hwnd_ = hwnd;
  superWnd_ = nullptr;
  hwnd_ = nullptr;
  widget_ = nullptr;
  client_ = nullptr;
  return hwnd;
}

// The entry for messages. The framework's own are answered here before the program sees them,
// commands go through OnCmdMsg so that classes can route them, and the rest goes to HandleMessage.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgShowMessageBox: {
      const auto* call = reinterpret_cast<const MessageBoxCall*>(lParam);
      return ::MessageBox(hwnd_, call->text.c_str(), call->caption.c_str(), call->type);
    }
    case kMsgDeferredDestroy:
      DestroyWindow();
      return 0;
    case WM_COMMAND:
      return OnCmdMsg(wParam, lParam);
    default:
      return HandleMessage(message, wParam, lParam);
  }
}

// The answer only says whether the command was handled: a non-zero result becomes true.
BOOL CWnd::OnCmdMsg(WPARAM wParam, LPARAM lParam) { return HandleMessage(WM_COMMAND, wParam, lParam) != 0; }

LRESULT CWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Passing the message on here makes the earlier object's behaviour the default for a subclassed
  // window, in place of the cases below.
  if (superWnd_) return superWnd_->HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
      // The 0 tells the sender that nothing was erased.
      if (!dc) return 0;
      CRect r;
      GetClientRect(&r);
      dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
      return 1;
    }
    case WM_SETTEXT:
      SetWindowText(lParam ? reinterpret_cast<const char*>(lParam) : "");
      return 1;
    case WM_CONTEXTMENU:
      // Unhandled in a child, the menu request goes on to its parent.
      if ((style_ & WS_CHILD) && parent_) return parent_->SendMessage(WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_DROPFILES:
      // Whoever answers WM_DROPFILES has to release the drop. A handler that does not pass the
      // message on must call DragFinish itself.
      DragFinish(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_SETFONT: {
      // Stored even when no font object is found for it. A null handle makes WM_GETFONT answer
      // with the default font again.
      font_ = reinterpret_cast<void*>(wParam);
      const CFont* font = CFont::FromHandle(reinterpret_cast<HFONT>(wParam));
      if (widget_ && font && font->Font()) widget_->setFont(*font->Font());
      if (lParam) Invalidate();
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_ ? font_ : static_cast<void*>(HFONT(*DefaultGuiFont())));
    default:
      return 0;
  }
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, font ? reinterpret_cast<WPARAM>(HFONT(*font)) : 0, redraw);
}

CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessage(hwnd_, WM_GETFONT, 0, 0)));
}

CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(hwnd_)); }

// Returns the window that had the mouse before. An unknown handle leaves the capture as it is.
// When another window holds it, that one is released first and so gets WM_CAPTURECHANGED.
HWND SetCapture(HWND hwnd) {
  const HWND previous = GetCapture();
  CWnd* wnd = LookUp(hwnd);
  if (!wnd || !wnd->GetClientWidget()) return previous;
  if (previous && previous != hwnd) ReleaseCapture();
  QWidget* widget = wnd->GetClientWidget();
  // Moves without a button reach a widget only while it tracks the pointer.
  if (!widget->hasMouseTracking()) {
    widget->setMouseTracking(true);
    widget->setProperty("velmoTrackingForCapture", true);
  }
  widget->grabMouse();
  captured = hwnd;
  return previous;
}

// Clears the record before sending WM_CAPTURECHANGED, so a handler that asks for the capture sees
// none, and one that releases again does nothing.
BOOL ReleaseCapture() {
  CWnd* wnd = LookUp(captured);
  const HWND was = captured;
  captured = nullptr;
  if (!wnd) return true;
  if (QWidget* w = wnd->GetClientWidget()) {
    w->releaseMouse();
    // The property marks tracking that SetCapture switched on; tracking the window had before is
    // left alone.
    if (w->property("velmoTrackingForCapture").toBool()) {
      w->setMouseTracking(false);
      w->setProperty("velmoTrackingForCapture", false);
    }
  }
  ::SendMessage(was, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() {
  if (captured && !LookUp(captured)) captured = nullptr;
  return captured;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(hwnd_, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(hwnd_, message, wParam, lParam);
}

// ---- geometry ------------------------------------------------------------------------------
void CWnd::MoveWindow(const CRect& rect, BOOL repaint) {
  if (!widget_) return;
  if (widget_->isWindow()) {
    widget_->move(rect.left, rect.top);
    // A frame without a sizing border keeps the size its program gives it.
    if (!(style_ & WS_THICKFRAME) && (style_ & WS_CAPTION))
      widget_->setFixedSize(rect.Width(), rect.Height());
    else
      widget_->resize(rect.Width(), rect.Height());
    if (auto* bridge = dynamic_cast<WindowBridge*>(widget_)) bridge->layoutChildren();
  } else {
    widget_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  }
  if (repaint) widget_->update();
}

// Uses the same position and size that MoveWindow sets, so a rectangle saved from here and moved
// to later puts the window back in place.
void CWnd::GetWindowRect(CRect* rect) const {
  *rect = CRect();
  if (!widget_) return;
  const QPoint origin = widget_->isWindow() ? widget_->pos() : widget_->mapToGlobal(QPoint(0, 0));
  *rect = CRect(origin.x(), origin.y(), origin.x() + widget_->width(), origin.y() + widget_->height());
}

void CWnd::GetClientRect(CRect* rect) const {
  const QWidget* client = GetClientWidget();
  *rect = client ? CRect(0, 0, client->width(), client->height()) : CRect();
}

void CWnd::ClientToScreen(CPoint* point) const {
  if (const QWidget* client = GetClientWidget()) {
    const QPoint p = client->mapToGlobal(QPoint(point->x, point->y));
    *point = CPoint(p.x(), p.y());
  }
}

void CWnd::ScreenToClient(CPoint* point) const {
  if (const QWidget* client = GetClientWidget()) {
    const QPoint p = client->mapFromGlobal(QPoint(point->x, point->y));
    *point = CPoint(p.x(), p.y());
  }
}

void CWnd::ScreenToClient(CRect* rect) const {
  CPoint a(rect->left, rect->top), b(rect->right, rect->bottom);
  ScreenToClient(&a);
  ScreenToClient(&b);
  *rect = CRect(a.x, a.y, b.x, b.y);
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const {
  if (!widget_) return false;
  placement->showCmd = widget_->isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
  GetWindowRect(&placement->rcNormalPosition);
  return true;
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement) {
  if (!widget_) return false;
  MoveWindow(placement->rcNormalPosition);
  return true;
}

BOOL CWnd::ShowWindow(int command) {
  if (!widget_) return false;
  // The answer comes from the style bit, not from Qt. The two can differ: a child with WS_VISIBLE
  // inside a hidden parent is not visible to IsWindowVisible.
  const bool was = (style_ & WS_VISIBLE) != 0;
  switch (command) {
    case SW_HIDE:
      style_ &= ~WS_VISIBLE;
      widget_->hide();
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      style_ |= WS_VISIBLE;
      widget_->showMinimized();
      break;
    case SW_RESTORE:
      style_ |= WS_VISIBLE;
      if (widget_->isWindow())
        widget_->showNormal();
      else
        widget_->show();
      break;
    default:
      style_ |= WS_VISIBLE;
      widget_->show();
      break;
  }
  return was;
}

BOOL CWnd::IsWindowVisible() const { return widget_ && widget_->isVisible(); }

BOOL CWnd::EnableWindow(BOOL enable) {
  if (!widget_) return false;
  // The result tells whether the window was disabled before, not whether the call worked. Qt also
  // counts a window as disabled while its parent is.
  const bool wasDisabled = !widget_->isEnabled();
  widget_->setEnabled(enable != 0);
  if (enable)
    style_ &= ~WS_DISABLED;
  else
    style_ |= WS_DISABLED;
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return widget_ && widget_->isEnabled(); }

namespace {

// A window whose text lives in a control of its own (an edit view's edit) names it.
QWidget* TextWidgetOf(QWidget* widget) {
  auto* inner = qobject_cast<QWidget*>(widget->property(ui_internal::kTextWidgetProperty).value<QObject*>());
  return inner ? inner : widget;
}

}  // namespace

// The text is taken as UTF-8 up to the first zero byte. It goes to the widget's own text where it
// has one, and in the property as a fallback.
void CWnd::SetWindowText(const std::string& text) {
  if (!widget_) return;
  const QString q = QString::fromUtf8(text.c_str());
  QWidget* target = TextWidgetOf(widget_);
  target->setProperty(kTextProperty, q);
  if (target->isWindow())
    target->setWindowTitle(q);
  else if (auto* label = qobject_cast<QLabel*>(target))
    label->setText(q);
  else if (auto* button = qobject_cast<QAbstractButton*>(target))
    button->setText(q);
  else if (auto* edit = qobject_cast<QLineEdit*>(target))
    edit->setText(q);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
    plain->setPlainText(QString(q).replace("\r\n", "\n"));
  else if (auto* combo = qobject_cast<QComboBox*>(target)) {
    if (combo->isEditable()) combo->setEditText(q);
  } else if (auto* group = qobject_cast<QGroupBox*>(target))
    group->setTitle(q);
}

// Asks the control itself, so text the user typed is included. In multi-line edits line ends are
// converted both ways: "a\r\nb" is stored as "a\nb" and read back as "a\r\nb". Widgets without a
// branch here answer with the text property.
std::string CWnd::GetWindowText() const {
  if (!widget_) return {};
  QWidget* target = TextWidgetOf(widget_);
  QString q;
  if (auto* label = qobject_cast<QLabel*>(target))
    q = label->text();
  else if (auto* button = qobject_cast<QAbstractButton*>(target))
    q = button->text();
  else if (auto* edit = qobject_cast<QLineEdit*>(target))
    q = edit->text();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
    q = plain->toPlainText().replace("\n", "\r\n");  // multi-line edits hold CR LF
  else if (auto* combo = qobject_cast<QComboBox*>(target))
    q = combo->currentText();
  else if (target->isWindow())
    q = target->windowTitle();
  else
    q = target->property(kTextProperty).toString();
  return q.toStdString();
}

void CWnd::SetRedraw(BOOL on) {
  if (widget_) widget_->setUpdatesEnabled(on != 0);
}

void CWnd::Invalidate(BOOL) {
  // Marking the picture stale makes the next paint run WM_ERASEBKGND and WM_PAINT again; an update
  // alone would copy the old picture to the screen. Windows over Qt's own controls have no bridge
  // and just update.
  if (WindowBridge* bridge = BridgeOf(this)) bridge->invalidateSurface();
  if (QWidget* client = GetClientWidget()) client->update();
}

// The rectangle is ignored: the whole window is drawn anew.
void CWnd::InvalidateRect(const CRect*, BOOL erase) { Invalidate(erase); }

void CWnd::UpdateWindow() {
  // Unlike update, repaint paints before it returns, so a stale picture is redrawn at once.
  if (QWidget* client = GetClientWidget()) client->repaint();
}

void CWnd::SetFocus() {
  if (widget_) widget_->setFocus();
}

BOOL CWnd::SetForegroundWindow() {
  if (!widget_) return false;
  QWidget* top = widget_->window();
  top->raise();
  top->activateWindow();
  return true;
}

CWnd* CWnd::GetParent() const { return parent_; }

// Climbs only through windows with the child style, so a dialog with an owner is its own top-level
// parent.
CWnd* CWnd::GetTopLevelParent() const {
  const CWnd* w = this;
  while (w->parent_ && (w->style_ & WS_CHILD)) w = w->parent_;
  return const_cast<CWnd*>(w);
}

CWnd* CWnd::GetOwner() const { return owner_; }
void CWnd::SetOwner(CWnd* owner) { owner_ = owner; }

// Looks at direct children only. When several share an id, the one created first is found, because
// the list is in creation order.
CWnd* CWnd::GetDlgItem(UINT id) const {
  for (CWnd* child : ChildWindows(this))
    if (child->GetDlgCtrlID() == id) return child;
  return nullptr;
}

std::string CWnd::GetDlgItemText(UINT id) const {
  CWnd* item = GetDlgItem(id);
  return item ? item->GetWindowText() : std::string();
}

void CWnd::SetDlgItemText(UINT id, const std::string& text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

void CWnd::CheckDlgButton(UINT id, int check) {
  if (CWnd* item = GetDlgItem(id)) static_cast<CButton*>(item)->SetCheck(check);
}

UINT CWnd::IsDlgButtonChecked(UINT id) const {
  CWnd* item = GetDlgItem(id);
  return item ? UINT(static_cast<CButton*>(item)->GetCheck()) : 0;
}

// ---- timers, drops, pictures ------------------------------------------------------------------
namespace {

// The bridge that runs a window's timers: its own widget, or the client area of a window
// whose widget is Qt's own (a scroll view's scroll area).
WindowBridge* TimerBridgeOf(const CWnd* wnd) {
  if (auto* bridge = dynamic_cast<WindowBridge*>(wnd->GetWidget())) return bridge;
  return BridgeOf(wnd);
}

}  // namespace

UINT CWnd::SetTimer(UINT id, UINT milliseconds) {
  WindowBridge* bridge = TimerBridgeOf(this);
  return bridge ? bridge->startWindowTimer(id, milliseconds) : 0;
}

BOOL CWnd::KillTimer(UINT id) {
  WindowBridge* bridge = TimerBridgeOf(this);
  return bridge && bridge->killWindowTimer(id);
}

// Three things must agree: the style bit, Qt's permission for drops on the widget and the bridge's
// own flag, which its drag and drop events test.
void CWnd::DragAcceptFiles(BOOL accept) {
  if (!widget_) return;
  if (accept)
    exStyle_ |= WS_EX_ACCEPTFILES;
  else
    exStyle_ &= ~WS_EX_ACCEPTFILES;
  widget_->setAcceptDrops(accept != 0);
  if (auto* bridge = dynamic_cast<WindowBridge*>(widget_)) bridge->setAcceptFiles(accept != 0);
}

QImage* CWnd::Surface() {
  WindowBridge* bridge = BridgeOf(this);
  return bridge ? bridge->surface() : nullptr;
}

// Shows what has been drawn into the picture already. It does not mark the picture stale, as
// Invalidate does, since a WM_PAINT would then draw over it.
void CWnd::PresentSurface() {
  if (QWidget* client = GetClientWidget()) client->update();
}

// Null when the client widget is one of Qt's own controls.
WindowBridge* BridgeOf(const CWnd* wnd) { return dynamic_cast<WindowBridge*>(wnd->GetClientWidget()); }

CPoint GetCursorPos() {
  if (cursorOverridden) return cursorOverride;
  const QPoint p = QCursor::pos();
  return CPoint(p.x(), p.y());
}

void SetCursorPosForTesting(CPoint point) {
  cursorOverridden = true;
  cursorOverride = point;
}

// ---- dropped files ------------------------------------------------------------------------------
struct HDROP__ {
  std::vector<std::string> files;
  CPoint point;
};

// The drop is allocated here and owned by whoever receives it, until DragFinish deletes it.
HDROP CreateDropFiles(const std::vector<std::string>& paths, CPoint point) {
  return new HDROP__{paths, point};
}

// The index 0xFFFFFFFF asks for the number of files, and one past the end answers 0. Without a
// buffer the result is the name's length in bytes, not counting the final zero. A buffer of 8
// takes at most 7 bytes and the zero.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return UINT(drop->files.size());
  if (index >= drop->files.size()) return 0;
  const std::string& f = drop->files[index];
  if (!buffer || size == 0) return UINT(f.size());
  // A name longer than the buffer is cut on a character boundary, as the original's
  // fixed buffers were.
  const size_t n = CutToCharBoundary(f.c_str(), f.size(), size - 1);
  f.copy(buffer, n);
  buffer[n] = '\0';
  return UINT(n);
}

BOOL DragQueryPoint(HDROP drop, CPoint* point) {
  if (!drop) return false;
  *point = drop->point;
  return true;
}

void DragFinish(HDROP drop) { delete drop; }

// ---- the bridge ---------------------------------------------------------------------------------
WindowBridge::WindowBridge(QWidget* parent, Role role, Qt::WindowFlags flags)
    : QWidget(parent, flags), role_(role) {
  // paintEvent covers the whole widget with the picture, so Qt need not clear the background
  // first, which would flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFont(DialogFont());
}

CWnd* WindowBridge::Window() const { return WindowOfWidget(this); }

// Finds the window anew for each message, because the previous one may have destroyed it. Without
// a window the answer is 0.
LRESULT WindowBridge::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = Window();
  return wnd ? wnd->WindowProc(message, wParam, lParam) : 0;
}

QImage* WindowBridge::surface() {
  // A widget can have no width or height, but an empty QImage is null and could not be drawn into.
  const QSize size(std::max(1, width()), std::max(1, height()));
  if (surface_.size() != size) {
    QImage fresh(size, QImage::Format_RGB32);
    fresh.fill(ui_internal::ToQColor(GetSysColor(COLOR_BTNFACE)));
    // The old picture is kept at the top left and new room filled with the face colour: growing
    // from 100 to 120 wide leaves a 20 pixel strip until the window repaints. The new picture
    // counts as stale.
    if (!surface_.isNull()) {
      QPainter p(&fresh);
      p.drawImage(0, 0, surface_);
    }
    surface_ = fresh;
    surfaceValid_ = false;
  }
  return &surface_;
}

void WindowBridge::invalidateSurface() { surfaceValid_ = false; }

// Starting an id that is already running replaces its timer. An interval of 0 runs as 1
// millisecond, though armedTimers reports the interval asked for. Returns 0 when Qt cannot start a
// timer.
UINT WindowBridge::startWindowTimer(UINT id, UINT milliseconds) {
  killWindowTimer(id);
  const int qt = startTimer(int(std::max(1u, milliseconds)));
  if (qt == 0) return 0;
  timers_[id] = qt;
  intervals_[id] = milliseconds;
  return id;
}

bool WindowBridge::killWindowTimer(UINT id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  killTimer(it->second);
  timers_.erase(it);
  intervals_.erase(id);
  return true;
}

std::vector<std::pair<UINT, UINT>> WindowBridge::armedTimers() const {
  std::vector<std::pair<UINT, UINT>> armed;
  for (const auto& [id, interval] : intervals_) armed.emplace_back(id, interval);
  return armed;
}

// Sends the timer's message at once and leaves the timer itself running; an id that is not armed
// is refused.
bool WindowBridge::fireTimer(UINT id) {
  if (!timers_.count(id)) return false;
  Deliver(WM_TIMER, id, 0);
  return true;
}

std::vector<ArmedTimer> ArmedTimersForTesting() {
  std::vector<ArmedTimer> armed;
  for (auto& [handle, wnd] : Table())
    if (WindowBridge* bridge = TimerBridgeOf(wnd))
      for (const auto& [id, interval] : bridge->armedTimers())
        armed.push_back({wnd->GetSafeHwnd(), id, interval});
  return armed;
}

bool FireTimerForTesting(HWND hwnd, UINT id) {
  CWnd* wnd = LookUp(hwnd);
  WindowBridge* bridge = wnd ? TimerBridgeOf(wnd) : nullptr;
  return bridge && bridge->fireTimer(id);
}

void WindowBridge::killAllTimers() {
  for (auto& [id, qt] : timers_) killTimer(qt);
  timers_.clear();
  intervals_.clear();
}

// Brings the picture up to date: it is resized if needed and, when stale, erased and painted by
// the window's own handlers. A valid picture is reused, so uncovering a window sends no messages.
void WindowBridge::paintSurface() {
  CWnd* wnd = Window();
  surface();
  if (!wnd || surfaceValid_) return;
  // Set before the handlers run, so that an Invalidate from inside them is not lost and leads to
  // another round.
  surfaceValid_ = true;
  {
    CPaintDC erase(wnd);
    if (!wnd->WindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(&erase)), 0)) {
      // Nobody erased: the picture keeps what it had.
    }
  }
  // The erase handler may have destroyed the window, so it is looked up again before WM_PAINT.
  if (WindowOfWidget(this)) wnd->WindowProc(WM_PAINT, 0, 0);
}

void WindowBridge::paintEvent(QPaintEvent*) {
  // The outer part of a frame has no picture; its client area and menu bar cover it.
  if (role_ == Role::Outer) return;
  paintSurface();
  QPainter p(this);
  p.drawImage(0, 0, surface_);
}

// The menu bar gets its preferred height and the client the rest. In a frame 600 high with a menu
// of 24, the client starts at 24 and is 576 high. A frame lower than its menu leaves the client at
// height 0.
void WindowBridge::layoutChildren() {
  if (role_ != Role::Outer) return;
  const int menu = menuBar_ ? menuBar_->sizeHint().height() : 0;
  if (menuBar_) menuBar_->setGeometry(0, 0, width(), menu);
  if (client_) client_->setGeometry(0, menu, width(), std::max(0, height() - menu));
}

// An outer frame sends no WM_SIZE itself: laying out its children resizes the client, whose own
// resize event then sends it with the client's size.
void WindowBridge::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (role_ == Role::Outer) {
    layoutChildren();
    return;
  }
  surfaceValid_ = false;
  Deliver(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width(), height()));
}

bool WindowBridge::event(QEvent* e) {
  // Before a window is attached and after it is detached, the widget behaves as a plain Qt widget.
  if (!Window()) return QWidget::event(e);
  const bool area = role_ != Role::Outer;  // the part that takes the pointer and paints
  switch (e->type()) {
    case QEvent::Timer: {
      const int qt = static_cast<QTimerEvent*>(e)->timerId();
      for (auto& [id, timer] : timers_)
        if (timer == qt) {
          Deliver(WM_TIMER, id, 0);
          // Returning at once matters: the handler may have stopped or restarted timers, and the
          // loop must not go on over the changed map.
          return true;
        }
      break;
    }
    case QEvent::Close:
      // Refusing the event keeps Qt from closing the widget. The window decides in WM_CLOSE, whose
      // default destroys it.
      e->ignore();
      if (role_ != Role::Client) Deliver(WM_CLOSE, 0, 0);
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      if (!area) break;
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint();
      const LPARAM at = MAKELPARAM(p.x(), p.y());
      // For a release, Qt's button set no longer contains the button that went up, so its flag is
      // missing from the keys.
      const WPARAM keys = MouseKeys(m->buttons(), m->modifiers());
      UINT message = WM_MOUSEMOVE;
      if (e->type() != QEvent::MouseMove) {
        const bool right = m->button() == Qt::RightButton;
        // Presses and releases of buttons other than left and right are left to Qt and send no
        // message.
        if (m->button() != Qt::LeftButton && !right) break;
        if (e->type() == QEvent::MouseButtonPress)
          message = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        else if (e->type() == QEvent::MouseButtonRelease)
          message = right ? WM_RBUTTONUP : WM_LBUTTONUP;
        else
          message = right ? WM_RBUTTONDOWN : WM_LBUTTONDBLCLK;
      }
      Deliver(message, keys, at);
      return true;
    }
    case QEvent::Wheel: {
      if (!area) break;
      auto* w = static_cast<QWheelEvent*>(e);
      // The wheel's point is in screen coordinates, while the mouse messages above carry client
      // coordinates.
      const QPoint g = w->globalPosition().toPoint();
      Deliver(WM_MOUSEWHEEL,
              MAKEWPARAM(unsigned(MouseKeys(w->buttons(), w->modifiers())), unsigned(w->angleDelta().y())),
              MAKELPARAM(g.x(), g.y()));
      return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(e);
      const UINT vk = VirtualKeyOf(k->key());
      if (e->type() == QEvent::KeyRelease) {
        if (vk) Deliver(WM_KEYUP, vk, 0);
        return true;
      }
      // Bit 30 marks a repeat from a key that is held down.
      if (vk) Deliver(WM_KEYDOWN, vk, k->isAutoRepeat() ? LPARAM(1) << 30 : 0);
      const QString text = k->text();
      // Only printable text becomes WM_CHAR, so Enter and Backspace send just WM_KEYDOWN. Pressing
      // A without Shift sends the key code 'A' and then the character 'a'. The window is checked
      // again because the key handler may have destroyed it.
      if (!text.isEmpty() && text[0].isPrint() && Window()) Deliver(WM_CHAR, WPARAM(text[0].unicode()), 0);
      return true;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (area) Deliver(e->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
      break;
    case QEvent::ContextMenu: {
      if (!area) break;
      auto* c = static_cast<QContextMenuEvent*>(e);
      // A request from the keyboard has no pointer position and carries -1,-1; otherwise the point
      // is in screen coordinates.
      const LPARAM at = c->reason() == QContextMenuEvent::Keyboard
                            ? MAKELPARAM(-1, -1)
                            : MAKELPARAM(c->globalPos().x(), c->globalPos().y());
      Deliver(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(WidgetHandle(this)), at);
      return true;
    }
    case QEvent::Leave:
      if (area) Deliver(WM_MOUSELEAVE, 0, 0);
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* d = static_cast<QDropEvent*>(e);
      // Moves are accepted as well as the entry, under the same condition that the drop itself
      // tests.
      if (acceptFiles_ && d->mimeData()->hasUrls()) {
        d->acceptProposedAction();
        return true;
      }
      break;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      if (!acceptFiles_ || !d->mimeData()->hasUrls()) break;
      std::vector<std::string> files;
      for (const QUrl& url : d->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
      d->acceptProposedAction();
      // Links that are not local files are left out. If nothing remains, the drop is accepted but
      // the window hears nothing of it.
      if (files.empty()) return true;
      const QPoint p = d->position().toPoint();
      Deliver(WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropFiles(files, CPoint(p.x(), p.y()))), 0);
      return true;
    }
    default:
      break;
  }
  return QWidget::event(e);
}

CRect DesktopWorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return CRect(0, 0, 1024, 768);
  const QRect r = screen->availableGeometry();
  // Right and bottom are computed from the size because QRect::right() and bottom() give the last
  // pixel inside, one less than the edge CRect holds.
  return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// Qt keeps override cursors on a stack, so nested wait cursors work: the arrow returns when the
// outermost object is gone.
CWaitCursor::CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
CWaitCursor::~CWaitCursor() { QApplication::restoreOverrideCursor(); }
