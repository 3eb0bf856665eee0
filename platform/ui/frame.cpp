// Frames: the top-level window with its menu bar, accelerators and title, command routing,
// and the layout of its control bars (docked at the top or bottom, or floating).
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "platform/ui/document.h"
#include "platform/ui/ui_internal.h"

namespace {

// Builds a top-level window from an outer and a client widget, routes its commands and shares its
// client area between control bars and one pane. LoadFrame makes the menu bar before the window
// has a handle and the shortcuts after, since each shortcut captures that handle. Menu items and
// shortcuts both end as WM_COMMAND to the frame, and OnCmdMsg offers a command to the active view,
// the frame and the application in turn. The frame's list of bars drives layout, lookup by id and
// state updates. Showing, floating or docking a bar changes its state first and then runs
// RecalcLayout, which reads that state.
int QtKeyOf(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + int(vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + int(vk - '0');
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + int(vk - VK_F1);
  switch (vk) {
    case VK_BACK:
      return Qt::Key_Backspace;
    case VK_TAB:
      return Qt::Key_Tab;
    case VK_RETURN:
      return Qt::Key_Return;
    case VK_ESCAPE:
      return Qt::Key_Escape;
    case VK_SPACE:
      return Qt::Key_Space;
    case VK_PRIOR:
      return Qt::Key_PageUp;
    case VK_NEXT:
      return Qt::Key_PageDown;
    case VK_END:
      return Qt::Key_End;
    case VK_HOME:
      return Qt::Key_Home;
    case VK_LEFT:
      return Qt::Key_Left;
    case VK_UP:
      return Qt::Key_Up;
    case VK_RIGHT:
      return Qt::Key_Right;
    case VK_DOWN:
      return Qt::Key_Down;
    case VK_INSERT:
      return Qt::Key_Insert;
    case VK_DELETE:
      return Qt::Key_Delete;
    default:
      return 0;
  }
}

// The tool window a floating bar lives in; closing it hides the bar.
class FloatingBarWindow : public QWidget {
 public:
  // Keeps handles rather than pointers, because the frame or the bar may be gone when a later
  // event arrives; each event looks them up again.
  FloatingBarWindow(QWidget* owner, HWND frame, HWND bar)
      : QWidget(owner, Qt::Tool), frame_(frame), bar_(bar) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Refusing the close keeps this window and the bar inside it alive. ShowControlBar then hides
    // both, and a later call can show them again in the same place.
    e->ignore();
    auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(frame_));
    auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandle(bar_));
    if (frame && bar) frame->ShowControlBar(bar, false);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (CWnd* bar = CWnd::FromHandle(bar_)) bar->MoveWindow(0, 0, width(), height());
  }

 private:
  HWND frame_, bar_;
};

}  // namespace

// ---- frame ------------------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, const char* className,
                          CCreateContext* context) {
  // A frame that already has its window is refused before anything is built or replaced.
  if (GetSafeHwnd()) return false;
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  auto* outer = new WindowBridge(parent ? parent->GetWidget() : nullptr, WindowBridge::Role::Outer, flags);
  auto* client = new WindowBridge(outer, WindowBridge::Role::Client);
  outer->setClient(client);
  // Without a menu resource no bar is made here; BuildMenuBar and MenuBarHeight both accept a null
  // menuBar_.
  if (menu_.LoadMenu(resourceId)) {
    menuBar_ = new QMenuBar(outer);
    menuBar_->setNativeMenuBar(false);
    outer->setMenuBar(menuBar_);
    BuildMenuBar();
  }
  const QImage icon = LoadIconResource(resourceId);
  if (!icon.isNull()) outer->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  title_ = StatusTextOf(resourceId);
  // WS_VISIBLE is held back so that the frame appears only at the end, with its children and
  // accelerators in place. The struct points into title_, so the string must not change during
  // creation.
  CREATESTRUCT cs{className, title_.c_str(), style & ~WS_VISIBLE, 0, CRect(0, 0, 0, 0), parent, 0, context};
  // Children need their parent's client area while the frame's WM_CREATE builds them.
  if (!AttachNewWidget(outer, cs, client)) return false;
  BuildAccelerators(resourceId);
  if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return true;
}

// Refills the bar with the top-level actions of menu_, and runs again from DrawMenuBar. clear()
// only detaches the actions from the bar; they stay in the root menu and can be added again.
void CFrameWnd::BuildMenuBar() {
  if (!menuBar_) return;
  menuBar_->clear();
  QMenu* root = menu_.Menu();
  if (!root) return;
  for (QAction* a : root->actions()) menuBar_->addAction(a);
  // The menu bar is built before the window has its handle; the handlers find the frame
  // through the widget that holds the bar when they run.
  QWidget* outer = menuBar_->parentWidget();
  auto frameOf = [outer]() { return dynamic_cast<CFrameWnd*>(ui_internal::WindowOfWidget(outer)); };
  // Every popup asks its items' states just before it opens, sends the command of the
  // item chosen in it and shows the prompt of the item under the pointer. A popup is hooked
  // once, however often the bar is rebuilt.
  std::function<void(QMenu*)> hook = [&](QMenu* menu) {
    // Submenus are visited before the check for an already hooked popup, so one added to an old
    // popup since the last build is still hooked on the next.
    for (QAction* a : menu->actions())
      if (a->menu()) hook(a->menu());
    if (menu->property("velmoConnected").toBool()) return;
    menu->setProperty("velmoConnected", true);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [frameOf, menu] {
      if (CFrameWnd* frame = frameOf()) frame->OnMenuAboutToShow(menu);
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [frameOf] {
      if (CFrameWnd* frame = frameOf()) frame->SetMessageText(LoadResourceString(frame->idleMessage_));
    });
    QObject::connect(menu, &QMenu::triggered, menu, [frameOf, menu](QAction* a) {
      // Qt passes an item's trigger on to the menus above it; only its own popup sends it.
      if (a->menu() || !menu->actions().contains(a)) return;
      // An item without a number in its data yields 0 and sends nothing.
      const UINT id = a->data().toUInt();
      CFrameWnd* frame = frameOf();
      if (id && frame) ::SendMessage(frame->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    });
    QObject::connect(menu, &QMenu::hovered, menu, [frameOf](QAction* a) {
      const UINT id = a->data().toUInt();
      CFrameWnd* frame = frameOf();
      // Over a separator or a submenu title the previous prompt stays; the idle message returns
      // when the popup hides.
      if (frame && id && !a->menu() && !a->isSeparator()) frame->SetMessageText(StatusTextOf(id));
    });
  };
  hook(root);
}

void CFrameWnd::OnMenuAboutToShow(QMenu* menu) {
  // As before a menu of the bar opens: the window sets its marks, then every item is asked.
  const HWND self = GetSafeHwnd();
  ::SendMessage(self, WM_INITMENU, 0, 0);
  // A WM_INITMENU handler may destroy the frame, and PostNcDestroy then deletes the object. The
  // local handle can still be tested, whereas a member could not be read.
  if (!IsWindow(self)) return;
  if (CWinApp* app = AfxGetApp(); app && app->m_pRecentFileList) app->m_pRecentFileList->UpdateMenu(menu);
  UpdateMenuCommandStates(menu, this);
}

void CFrameWnd::DrawMenuBar() { BuildMenuBar(); }

int CFrameWnd::MenuBarHeight() const { return menuBar_ ? menuBar_->sizeHint().height() : 0; }

// Turns a client rectangle into one with room for the menu bar: with a bar 22 high, a bottom of
// 600 becomes 622. The other edges stay as they are.
void CFrameWnd::CalcWindowRect(CRect* rect) const { rect->bottom += MenuBarHeight(); }

// Makes one shortcut for each table entry that has a Qt key. The frame's widget owns them, so they
// go when it does. Nothing here removes shortcuts made earlier, so call it once per window.
void CFrameWnd::BuildAccelerators(UINT id) {
  const std::vector<AcceleratorEntry>* table = FindAccelerators(id);
  if (!table || !GetWidget()) return;
  const HWND self = GetSafeHwnd();
  for (const AcceleratorEntry& e : *table) {
    // Modifiers are or-ed into the key code: 'S' gives Key_A + 18, which is Key_S, and FCONTROL
    // makes it Ctrl+S. A key that QtKeyOf doesn't know gives 0 and is skipped.
    int key = QtKeyOf(e.key);
    if (!key) continue;
    if (e.modifiers & FCONTROL) key |= Qt::ControlModifier;
    if (e.modifiers & FSHIFT) key |= Qt::ShiftModifier;
    if (e.modifiers & FALT) key |= Qt::AltModifier;
    auto* shortcut = new QShortcut(QKeySequence(key), GetWidget());
    shortcut->setContext(Qt::WindowShortcut);
    const UINT command = e.id;
    QObject::connect(shortcut, &QShortcut::activated, shortcut, [self, command] {
      // A key stands for its command only while that command is enabled.
      CCmdUI ui(command);
      // The flag in wParam turns the command into a question about its state, with the answer
      // written to ui. If nobody answers, the command is still sent; only an answer that disables
      // it stops the key.
      const bool handled = ::SendMessage(self, WM_COMMAND, WPARAM(command) | kCommandStateQuery,
                                         reinterpret_cast<LPARAM>(&ui));
      if (handled && !ui.m_bEnabled) return;
      ::SendMessage(self, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    });
  }
}

// The frame owns itself, so it must be allocated with new. Code that sends messages and then goes
// on using the frame has to test the handle first.
void CFrameWnd::PostNcDestroy() { delete this; }

// The first receiver that handles the command ends the search. State queries take the same path,
// because they are WM_COMMAND with a flag in wParam, so the one that would run a command also
// gives its state.
BOOL CFrameWnd::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (CView* view = GetActiveView(); view && view->OnCmdMsg(wParam, lParam)) return true;
  if (HandleMessage(WM_COMMAND, wParam, lParam)) return true;
  CWinApp* app = AfxGetApp();
  return app && app->HandleMessage(WM_COMMAND, wParam, lParam) != 0;
}

LRESULT CFrameWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
      // The context is the pointer LoadFrame placed last in its CREATESTRUCT, and it may be null.
      // Returning -1 is the Windows way to refuse creation.
      return OnCreateClient(context) ? 0 : -1;
    }
    case WM_SIZE:
      RecalcLayout();
      return 0;
    case WM_IDLEUPDATECMDUI:
      UpdateControlBarsCmdUI();
      return 0;
    case WM_ENDSESSION:
      // A zero wParam means the session is not ending after all. With several frames open, only
      // the main window's runs ExitInstance.
      if (wParam) {
        CWinApp* app = AfxGetApp();
        if (app && app->m_pMainWnd == this) app->ExitInstance();
      }
      return 0;
    case WM_COMMAND: {
      const UINT id = CommandId(wParam);
      // These two command ids are also the control ids of their bars, so the id finds the bar
      // directly. A query sets the check mark and a real command toggles the bar; if the bar
      // doesn't exist, the base class gets the message.
      if (id != ID_VIEW_TOOLBAR && id != ID_VIEW_STATUS_BAR) break;
      CControlBar* bar = GetControlBar(id);
      if (!bar) break;
      if (CCmdUI* ui = CommandStateQuery(wParam, lParam))
        ui->SetCheck(bar->IsVisible() ? 1 : 0);
      else
        ShowControlBar(bar, !bar->IsVisible());
      return 1;
    }
    default:
      break;
  }
  return CWnd::HandleMessage(message, wParam, lParam);
}

void CFrameWnd::ActivateFrame(int command) {
  // SW_SHOW leaves a visible window's size and state alone, so a maximized frame stays maximized;
  // a hidden one is shown at its normal size.
  if (command == -1) command = IsWindowVisible() ? SW_SHOW : SW_SHOWNORMAL;
  ShowWindow(command);
  SetForegroundWindow();
}

// Sends WM_INITIALUPDATE down the whole window tree, parents before their children, while a new
// frame is still hidden. The title comes last, so it can use a document name set by those
// handlers.
void CFrameWnd::InitialUpdateFrame(BOOL makeVisible) {
  std::function<void(CWnd*)> notify = [&](CWnd* w) {
    for (CWnd* child : ui_internal::ChildWindows(w)) {
      // The handle is taken before sending because the handler may destroy the child, whose own
      // children are then not visited.
      const HWND h = child->GetSafeHwnd();
      child->SendMessage(WM_INITIALUPDATE);
      if (IsWindow(h)) notify(child);
    }
  };
  notify(this);
  if (makeVisible) {
    CWinApp* app = AfxGetApp();
    ActivateFrame(app ? app->m_nCmdShow : -1);
  }
  OnUpdateFrameTitle(true);
}

// Only stores the text; the window shows it at the next OnUpdateFrameTitle.
void CFrameWnd::SetTitle(const std::string& title) { title_ = title; }

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!addToTitle || !(GetStyle() & FWS_ADDTOTITLE)) return;
  const CDocument* document = GetActiveDocument();
  // A document titled "Notes" in a frame titled "Editor" gives "Notes - Editor"; without a
  // document, or with an untitled one, it is just "Editor".
  SetWindowText(document && !document->GetTitle().empty() ? document->GetTitle() + " - " + title_ : title_);
}

CStatusBar* CFrameWnd::GetMessageBar() const {
  return dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR));
}

void CFrameWnd::SetMessageText(const std::string& text) {
  // Without a status bar the text is dropped, so callers need no check.
  if (CStatusBar* bar = GetMessageBar()) bar->SetPaneText(0, text);
}

// ---- control bar layout ---------------------------------------------------------------------------
void CFrameWnd::AddControlBar(CControlBar* bar) {
  // A bar is listed once, and its place in the list sets its stacking order. The list doesn't own
  // the bars; each removes itself on WM_DESTROY or in its destructor.
  if (std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.push_back(bar);
}

void CFrameWnd::RemoveControlBar(CControlBar* bar) {
  bars_.erase(std::remove(bars_.begin(), bars_.end(), bar), bars_.end());
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  for (CControlBar* bar : bars_)
    if (bar->GetDlgCtrlID() == id) return bar;
  return nullptr;
}

namespace {

// Top bars stack down from the top, bottom ones up from the bottom, in creation order. What
// they leave is returned; bars taller than the client area leave a rectangle of negative
// height, so that callers can tell by how much the window is too small.
CRect LayOutBars(const std::vector<CControlBar*>& bars, const CRect& client, bool query) {
  // In a client area from 0 to 400, a top bar of 30 and a bottom bar of 20 get 0 to 30 and 380 to
  // 400, leaving 30 to 380. If the area is only 40 high, the rest runs from 30 to 20, a height of
  // -10.
  int top = client.top, bottom = client.bottom;
  for (CControlBar* bar : bars) {
    if (!bar->GetSafeHwnd() || !bar->IsVisible() || bar->IsFloating()) continue;
    const DWORD style = bar->GetBarStyle();
    // Only the height of the answer is used. The width comes from the client area, so the huge
    // width of a stretched bar does no harm.
    const CSize size = (style & CBRS_SIZE_DYNAMIC) ? bar->CalcDynamicLayout(-1, LM_HORZ | LM_HORZDOCK)
                                                   : bar->CalcFixedLayout(true, true);
    CRect r;
    if (style & CBRS_ALIGN_BOTTOM) {
      r = CRect(client.left, bottom - size.cy, client.right, bottom);
      bottom -= size.cy;
    } else {
      r = CRect(client.left, top, client.right, top + size.cy);
      top += size.cy;
    }
    // A query works out the same rectangles but moves nothing.
    if (!query) bar->MoveWindow(r, false);
  }
  return CRect(client.left, top, client.right, bottom);
}

}  // namespace

void CFrameWnd::RepositionBars(CRect* left, bool query) {
  CRect client;
  GetClientRect(&client);
  std::vector<CControlBar*> own;
  // Nested bars are listed for lookup and state updates, but the window that holds them lays them
  // out.
  for (CControlBar* bar : bars_)
    if (!bar->nested_) own.push_back(bar);
  const CRect rest = LayOutBars(own, client, query);
  if (left) *left = rest;
}

void CWnd::RepositionBars(UINT first, UINT last, UINT idLeft, UINT flags, CRect* rect,
                          const CRect* clientIn) {
  // Unlike the frame's version, this one takes its bars from the child windows whose ids lie from
  // first to last, both included.
  std::vector<CControlBar*> bars;
  for (CWnd* child : ui_internal::ChildWindows(this))
    if (auto* bar = dynamic_cast<CControlBar*>(child);
        bar && child->GetDlgCtrlID() >= first && child->GetDlgCtrlID() <= last)
      bars.push_back(bar);
  CRect client;
  if (clientIn)
    client = *clientIn;
  else
    GetClientRect(&client);
  const bool query = (flags & reposQuery) != 0;
  const CRect rest = LayOutBars(bars, client, query);
  if (rect) *rect = rest;
  // A query must not move the pane either, and an idLeft of 0 means there is no pane to fit.
  if (query || !idLeft) return;
  if (CWnd* pane = GetDlgItem(idLeft)) pane->MoveWindow(rest);
}

void CFrameWnd::RecalcLayout() {
  // The rest may have negative height when the bars don't fit. The pane's bottom is therefore held
  // at its top or below: a rest from 30 to 20 gives a pane of zero height at 30.
  CRect rest;
  RepositionBars(&rest, false);
  // The client pane takes what the bars leave.
  if (CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST); pane && !dynamic_cast<CControlBar*>(pane))
    pane->MoveWindow(CRect(rest.left, rest.top, rest.right, std::max(rest.top, rest.bottom)), false);
  // The moves above pass false for repainting, so this one call repaints the frame when everything
  // is in place.
  Invalidate();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL) {
  if (!bar || !bar->GetSafeHwnd()) return;
  // The style has to change before RecalcLayout, because the layout skips bars that are not
  // visible. The bar gets WM_WINDOWPOSCHANGED last, when its final place is known.
  bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (bar->floating_) bar->floating_->setVisible(show != 0);
  RecalcLayout();
  bar->SendMessage(WM_WINDOWPOSCHANGED);
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint screenPoint) {
  if (!bar || !bar->GetSafeHwnd() || bar->floating_) return;
  auto* window = new FloatingBarWindow(GetWidget(), GetSafeHwnd(), bar->GetSafeHwnd());
  window->setWindowTitle(QString::fromStdString(bar->GetWindowText()));
  const CSize size = bar->CalcDynamicLayout(0, LM_HORZ | LM_MRUWIDTH | LM_COMMIT);
  QWidget* w = bar->GetWidget();
  // Qt hides a widget when its parent changes, so a visible bar is shown again below.
  w->setParent(window);
  bar->floating_ = window;
  window->move(screenPoint.x, screenPoint.y);
  // The window is at least one pixel each way, even if the bar reports an empty size.
  window->resize(std::max(1, size.cx), std::max(1, size.cy));
  w->setGeometry(0, 0, size.cx, size.cy);
  if (bar->IsVisible()) {
    w->show();
    window->show();
  }
  RecalcLayout();
  bar->SendMessage(WM_WINDOWPOSCHANGED);
}

void CFrameWnd::DockControlBar(CControlBar* bar) {
  if (!bar || !bar->GetSafeHwnd() || !bar->floating_) return;
  QWidget* w = bar->GetWidget();
  // The bar's widget must leave the floating window before that window is deleted, since Qt
  // deletes children with their parent.
  w->setParent(GetClientWidget());
  if (bar->IsVisible()) w->show();
  // Deletion waits for the event loop, so this may run while the floating window is still handling
  // an event.
  bar->floating_->deleteLater();
  bar->floating_ = nullptr;
  RecalcLayout();
  bar->SendMessage(WM_WINDOWPOSCHANGED);
}

void CFrameWnd::UpdateControlBarsCmdUI() {
  const HWND self = GetSafeHwnd();
  // An update handler may add or remove bars, which would upset a loop over bars_ itself. The
  // handle test ends the loop if a handler destroyed the frame.
  const std::vector<CControlBar*> bars = bars_;
  for (CControlBar* bar : bars) {
    if (!IsWindow(self)) return;
    if (bar->GetSafeHwnd()) bar->OnUpdateCmdUI(this, true);
  }
}

// ---- control bars ------------------------------------------------------------------------------------
BOOL CControlBar::CreateBar(CWnd* parent, DWORD style, UINT id, QWidget* widget) {
  // The layout bits are kept here; the alignment and border bits are then stripped from the style
  // given to the window.
  barStyle_ = style & (CBRS_ALIGN_ANY | CBRS_BORDER_ANY | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
  dockSite_ = dynamic_cast<CFrameWnd*>(parent);
  // A bar inside another window (a tab control's command bar) is laid out by that window; it
  // still commands the frame around it, shows its help there and has its states asked.
  nested_ = !dockSite_;
  // The top-level parent may be something other than a frame; dockSite_ is then null and the bar
  // is not listed anywhere.
  if (!dockSite_ && parent) dockSite_ = dynamic_cast<CFrameWnd*>(parent->GetTopLevelParent());
  CREATESTRUCT cs{
      "AfxControlBar", nullptr, (style & ~(CBRS_ALIGN_ANY | CBRS_BORDER_ANY)) | WS_CHILD, 0, CRect(),
      parent,          id};
  if (!AttachNewWidget(widget, cs)) return false;
  // The bar is listed only once its window exists, so a failed creation leaves nothing in the
  // frame's list.
  if (dockSite_) {
    SetOwner(dockSite_);
    dockSite_->AddControlBar(this);
  }
  return true;
}

CControlBar::~CControlBar() {
  if (dockSite_) dockSite_->RemoveControlBar(this);
}

// Reads the bar's own style bit, so a bar counts as visible while its frame is still hidden and
// gets its space in the first layout.
BOOL CControlBar::IsVisible() const { return GetSafeHwnd() && (GetStyle() & WS_VISIBLE); }

// Stretching replaces one dimension with 32767. A bar with a 200 by 26 client area gives 32767 by
// 26 when horizontal, 200 by 32767 when vertical, and 200 by 26 unstretched.
CSize CControlBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  CRect r;
  GetClientRect(&r);
  if (stretch) return horizontal ? CSize(32767, r.Height()) : CSize(r.Width(), 32767);
  return r.Size();
}

// The base version ignores the length and reads just two mode bits. LayOutBars passes LM_HORZ
// without LM_STRETCH, so it gets the bar's current client size.
CSize CControlBar::CalcDynamicLayout(int, DWORD mode) {
  return CalcFixedLayout((mode & LM_STRETCH) != 0, (mode & LM_HORZ) != 0);
}

void CControlBar::DrawBorders(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  if (barStyle_ & CBRS_BORDER_TOP)
    dc->FillSolidRect(r.left, r.top, r.Width(), 1, GetSysColor(COLOR_BTNSHADOW));
  // The rectangle's bottom edge is exclusive, so the last visible row is one above it.
  if (barStyle_ & CBRS_BORDER_BOTTOM)
    dc->FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, GetSysColor(COLOR_BTNSHADOW));
}

LRESULT CControlBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The bar's controls command the frame that holds it.
      if (CWnd* owner = GetOwner(); owner && owner != this) return owner->OnCmdMsg(wParam, lParam);
      return 0;
    case WM_PAINT: {
      CPaintDC dc(this);
      DrawBorders(&dc);
      return 0;
    }
    case WM_DESTROY:
      if (dockSite_) dockSite_->RemoveControlBar(this);
      // Clearing the pointer keeps the destructor from reaching a frame that may be gone by then.
      dockSite_ = nullptr;
      if (floating_) {
        floating_->deleteLater();
        floating_ = nullptr;
      }
      return 0;
    default:
      return CWnd::HandleMessage(message, wParam, lParam);
  }
}
