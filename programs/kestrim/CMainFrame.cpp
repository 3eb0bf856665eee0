// Kestrim's main frame, its splitters, tab views and text panes.
#include "programs/kestrim/CMainFrame.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "programs/common/palette_bitmaps.h"
#include "programs/common/window_menu.h"
#include "programs/kestrim/CKestrimApp.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CKestrimView.h"
#include "programs/kestrim/CTreeListView.h"
#include "programs/kestrim/frame_environment.h"
#include "programs/kestrim/resources/kestrim_ids.h"

using namespace kestrim;

// OnCreateClient makes its panes from runtime classes, so a pane class needs its entry here before
// a splitter or tab can create it.
IMPLEMENT_DYNCREATE(CEditListView, CEditView)
IMPLEMENT_DYNCREATE(CTreePaneView, CView)
IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

const CRuntimeClass* CMainFrame::TreeViewClass = RUNTIME_CLASS(CTreeListView);

namespace {

const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                            ID_INDICATOR_SCRL};



}  // namespace

// ---- text panes -----------------------------------------------------------------------------------

CEditListView::CEditListView() { black_.CreateSolidBrush(0); }

// The styles must be in place before the window is made. Without ES_AUTOHSCROLL a multi-line edit
// control wraps long lines instead of scrolling them.
BOOL CEditListView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style |= WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
  return CEditView::PreCreateWindow(cs);
}

// The pane gets the first chance at a command and the tree gets what it leaves over, so the tree's
// commands still work while the focus is in a report. Without a main window the command counts as
// not handled.
BOOL CEditListView::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (CEditView::OnCmdMsg(wParam, lParam)) return true;
  return AfxGetMainWnd() && RouteToTree(wParam, lParam);
}

LRESULT CEditListView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The parent's colour request comes back here with a CDC pointer in wParam. SetBkColor fills
    // only behind the characters and the returned brush fills the rest, so both must be the same
    // black. The brush is a member because the control still uses it after this returns.
    case WM_REFLECT_BASE + WM_CTLCOLOREDIT: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
      if (dc) {
        dc->SetTextColor(0xC0C0C0);
        dc->SetBkColor(0);
      }
      return reinterpret_cast<LRESULT>(HBRUSH(black_));
    }
    case WM_REFLECT_BASE + WM_COMMAND:
      // Typing in a pane never marks the patch modified.
      if (HIWORD(wParam) == EN_CHANGE) return 0;
      break;
    default:
      break;
  }
  return CEditView::HandleMessage(message, wParam, lParam);
}

// An empty selection at the end makes ReplaceSel insert there instead of overwriting, and so drops
// the user's selection. The whole text is read to find its length, so one long append costs less
// than many short ones.
void CEditListView::AppendText(std::string_view text) {
  CEdit& edit = GetEditCtrl();
  const int end = int(Text().size());
  edit.SetSel(end, end);
  edit.ReplaceSel(std::string(text).c_str());
}

void CEditListView::SetText(std::string_view text) { GetEditCtrl().SetWindowText(std::string(text)); }

std::string CEditListView::Text() const {
  return const_cast<CEditListView*>(this)->GetEditCtrl().GetWindowText();
}

// ---- frame ----------------------------------------------------------------------------------------

BOOL CMainFrame::OnCreateClient(CCreateContext* context) {
  if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return false;
  if (!m_wndSplitter.CreateView(0, 0, TreeViewClass, CSize(256, 256), context)) return false;
  // The right column is itself a splitter with two rows, so it is a child of m_wndSplitter and the
  // tab controls are children of it.
  if (!m_wndTabSplitter.CreateStatic(&m_wndSplitter, 2, 1,
                                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER, IDW_TAB_SPLITTER))
    return false;
  constexpr DWORD kTabStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (!m_wndUpperTabs.Create(kTabStyle, CRect(), &m_wndTabSplitter, IDW_UPPER_TABS)) return false;
  CWinApp* app = AfxGetApp();
  // Both sizes come from the profile keys that SaveSettings writes, with 256 and 192 as the
  // first-start values. The last argument is the minimum size.
  m_wndSplitter.SetColumnInfo(0, app ? int(app->GetProfileInt("Window Size", "WindowSplitter", 256)) : 256,
                              0);
  m_wndTabSplitter.SetRowInfo(0, app ? int(app->GetProfileInt("Window Size", "WindowSplitter2", 192)) : 192,
                              0);
  if (!m_wndUpperTabs.AddPage(0, "音色ヘッダ(F8)", 3, RUNTIME_CLASS(CEditListView), context) ||
      !m_wndUpperTabs.AddPage(1, "音色情報", 4, RUNTIME_CLASS(CEditListView), context))
    return false;
  if (!m_wndLowerTabs.Create(kTabStyle, CRect(), &m_wndTabSplitter, IDW_LOWER_TABS)) return false;
  const CRuntimeClass* viewClass =
      context && context->m_pNewViewClass ? context->m_pNewViewClass : RUNTIME_CLASS(CKestrimView);
  // The second tab gets no view class because the wave view draws the spectrum too, in its other
  // mode.
  if (!m_wndLowerTabs.AddPage(0, "波形(F9) ", 11, viewClass, context) ||
      !m_wndLowerTabs.AddPage(1, "周波数分布", 12, nullptr, context))
    return false;
  // The creation context may name another view class. The cast then gives null, which is why later
  // uses of m_pWaveView test it.
  m_pWaveView = dynamic_cast<CKestrimView*>(m_wndLowerTabs.Page(0));
  // The lower tabs switch the wave view between the waveform and the spectrum.
  m_wndLowerTabs.m_selChange = [this] {
    if (m_pWaveView) m_pWaveView->SetSpectrumMode(m_wndLowerTabs.GetCurSel() != 0);
  };
  if (auto* tree = dynamic_cast<CView*>(m_wndSplitter.GetPane(0, 0))) SetActiveView(tree, false);
  return true;
}

// Centres a window of at most 1024 by 720 in the usable area. An area of 1920 by 1040 at 0,0 gives
// x = 448 and y = 160, so the rectangle runs from 448,160 to 1472,880. A smaller area is filled
// completely.
CRect CMainFrame::FirstRunRectangle() {
  constexpr int kWidth = 1024, kHeight = 720;
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
  const int w = std::min(kWidth, area.width()), h = std::min(kHeight, area.height());
  const int x = area.x() + (area.width() - w) / 2, y = area.y() + (area.height() - h) / 2;
  return CRect(x, y, x + w, y + h);
}

// A rectangle that overlaps a screen even partly is returned unchanged. Otherwise the screen with
// the smallest squared gap wins, the first one on a tie. With one 1920 by 1080 screen at 0,0, a
// rectangle from 2000,100 to 2800,700 has gaps of 81 and 0 and moves to 1120,100 to 1920,700.
CRect CMainFrame::OntoNearestScreen(const CRect& rect) {
  const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
  QRect nearest;
  long best = -1;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    if (area.intersects(r)) return rect;
    // The gap along one axis is 0 where the two ranges overlap, since both differences are then
    // zero or negative.
    const long dx = std::max({area.left() - r.right(), r.left() - area.right(), 0});
    const long dy = std::max({area.top() - r.bottom(), r.top() - area.bottom(), 0});
    if (best < 0 || dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = area;
  }
  // A negative distance means that there was no screen to measure against.
  if (best < 0) return rect;
  // The size is cut to the screen first. Otherwise the upper bound of a clamp below could fall
  // under its lower bound, which std::clamp does not allow.
  const int w = std::min(rect.Width(), nearest.width()), h = std::min(rect.Height(), nearest.height());
  const int x = std::clamp(rect.left, nearest.left(), nearest.left() + nearest.width() - w);
  const int y = std::clamp(rect.top, nearest.top(), nearest.top() + nearest.height() - h);
  return CRect(x, y, x + w, y + h);
}

void CMainFrame::PlaceWindow() {
  CWinApp* app = AfxGetApp();
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  // Without a stored rectangle the window opens large enough for every pane.
  const bool stored = app && app->GetProfileString("Window Size", "WindowLeft", "").size() > 0;
  // The left edge is looked up as a string, so a stored 0 still counts as stored. Any side without
  // a value of its own falls back to the matching side of this rectangle.
  CRect r = stored ? placement.rcNormalPosition : FirstRunRectangle();
  if (app) {
    r = CRect(int(app->GetProfileInt("Window Size", "WindowLeft", r.left)),
              int(app->GetProfileInt("Window Size", "WindowTop", r.top)),
              int(app->GetProfileInt("Window Size", "WindowRight", r.right)),
              int(app->GetProfileInt("Window Size", "WindowBottom", r.bottom)));
  }
  // The screen that held the window last time may be gone, so the rectangle is checked before it
  // is used.
  placement.rcNormalPosition = OntoNearestScreen(r);
  SetWindowPlacement(&placement);
}

// Runs after the base class has handled WM_CREATE, when the splitters and tab pages already exist.
// Returning -1 makes the creation of the window fail.
int CMainFrame::OnCreate() {
  CWinApp* app = AfxGetApp();
  if (app && !app->m_pMainWnd) app->m_pMainWnd = this;
  LoadDisplayPalette(&m_palette, IDB_TOOLBAR);
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(),
                             AFX_IDW_TOOLBAR) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
    return -1;
  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) ||
      !m_wndStatusBar.SetIndicators(kIndicators, int(std::size(kIndicators))))
    return -1;
  m_wndToolBar.SetBarStyle(m_wndToolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
  m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
  // The frame must accept docking before DockControlBar can attach a bar to it.
  EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndToolBar);
  SetWindowThemeIfAvailable(m_wndToolBar.GetSafeHwnd(), "");
  if (!m_wndWaveBar.Create(this, IDD_WAVE_BAR, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, IDW_WAVE_BAR)) return -1;
  m_wndWaveBar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndWaveBar);
  UpdateToolbarBitmap();

  CFont* font = m_wndStatusBar.GetFont();
  // The wave view may be null here, so the loop tests each window.
  for (CWnd* w : {static_cast<CWnd*>(&m_wndUpperTabs), m_wndUpperTabs.Page(0), m_wndUpperTabs.Page(1),
                  static_cast<CWnd*>(&m_wndLowerTabs), static_cast<CWnd*>(m_pWaveView)})
    if (w) w->SetFont(font, true);
  auto* doc = dynamic_cast<CKestrimDoc*>(GetActiveDocument());
  // The active view is the tree, which may not lead to a CKestrimDoc. The wave view's document is
  // the second choice.
  if (!doc && m_pWaveView) doc = m_pWaveView->Document();
  if (doc)
    doc->AttachWindows(dynamic_cast<CEditListView*>(m_wndUpperTabs.Page(0)),
                       dynamic_cast<CEditListView*>(m_wndUpperTabs.Page(1)), m_pWaveView,
                       dynamic_cast<PatchTree*>(m_wndSplitter.GetPane(0, 0)));
  if (doc) doc->SetEnvironmentHolder(KestrimFrameEnvironment());
  // The bar and the view each hold a pointer to the other, so both directions are set together.
  if (m_pWaveView) {
    m_pWaveView->SetWaveBar(&m_wndWaveBar);
    m_wndWaveBar.SetView(m_pWaveView);
  }

  m_wndToolBar.SetWindowText(MenuItemTitle(GetMenu(), ID_VIEW_TOOLBAR));
  m_wndWaveBar.SetWindowText(MenuItemTitle(GetMenu(), ID_VIEW_WAVE_BAR));

  PlaceWindow();
  if (app) {
    // SaveWindow governs writing only. When it is 0, PlaceWindow still uses the rectangle stored
    // last.
    SaveWindow = int(app->GetProfileInt("Environment", "SaveWindow", 1));
    SaveMovement = int(app->GetProfileInt("Environment", "SaveMovement", 1));
    if (auto* k = dynamic_cast<CKestrimApp*>(app))
      k->m_compareInstrument = app->GetProfileString("Environment", "CompareInstrument",
                                                     (k->m_exeFolder + "/pat/sample.pat").c_str());
    if (m_pWaveView) {
      m_pWaveView->loopDisplay_ = int(app->GetProfileInt("Movement", "LoopStartEnd", 0));
      m_pWaveView->envelopeDisplay_ = int(app->GetProfileInt("Movement", "Envelope", 0));
    }
  }
  // As a filter the frame sees F8 and F9 whichever child has the focus. WM_DESTROY removes it
  // again.
  AddMessageFilter(this, this);
  // A change of the screens is the display change of this system.
  for (QScreen* screen : QGuiApplication::screens())
    QObject::connect(screen, &QScreen::geometryChanged, GetWidget(),
                     [h = GetSafeHwnd()] { ::SendMessage(h, WM_DISPLAYCHANGE, 0, 0); });
  return 0;
}

// Called from WM_DESTROY before the base class handles it, while the window and splitters can
// still be asked for their sizes.
void CMainFrame::SaveSettings() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  // The two switches are written whatever their values, so that turning one off is itself
  // remembered.
  app->WriteProfileInt("Environment", "SaveWindow", SaveWindow);
  app->WriteProfileInt("Environment", "SaveMovement", SaveMovement);
  if (auto* k = dynamic_cast<CKestrimApp*>(app))
    app->WriteProfileString("Environment", "CompareInstrument", k->m_compareInstrument.c_str());
  if (SaveMovement == 1 && m_pWaveView) {
    app->WriteProfileInt("Movement", "LoopStartEnd", m_pWaveView->loopDisplay_);
    app->WriteProfileInt("Movement", "Envelope", m_pWaveView->envelopeDisplay_);
  }
  if (SaveWindow == 1) {
    WINDOWPLACEMENT placement;
    GetWindowPlacement(&placement);
    // The normal position is the restored rectangle, so closing a maximised window does not store
    // the maximised size.
    const CRect& r = placement.rcNormalPosition;
    app->WriteProfileInt("Window Size", "WindowLeft", r.left);
    app->WriteProfileInt("Window Size", "WindowTop", r.top);
    app->WriteProfileInt("Window Size", "WindowRight", r.right);
    app->WriteProfileInt("Window Size", "WindowBottom", r.bottom);
    int current = 0, minimum = 0;
    m_wndSplitter.GetColumnInfo(0, current, minimum);
    app->WriteProfileInt("Window Size", "WindowSplitter", current);
    m_wndTabSplitter.GetRowInfo(0, current, minimum);
    app->WriteProfileInt("Window Size", "WindowSplitter2", current);
  }
}

// Returns false even for F8 and F9, so the focused window still receives the key.
BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN) return false;
  // Function key codes are consecutive, so VK_F1 + 7 is F8 and VK_F1 + 8 is F9. The remainder
  // wraps the selection: with two tabs it goes from 0 to 1 and back to 0.
  if (msg->wParam == VK_F1 + 7) {
    const int count = m_wndUpperTabs.GetItemCount();
    if (count > 0) m_wndUpperTabs.SetCurSel((m_wndUpperTabs.GetCurSel() + 1) % count);
    m_wndUpperTabs.ShowPage();
  } else if (msg->wParam == VK_F1 + 8) {
    const int count = m_wndLowerTabs.GetItemCount();
    if (count > 0) m_wndLowerTabs.SetCurSel((m_wndLowerTabs.GetCurSel() + 1) % count);
    // There is no page to swap, as both lower tabs share the wave view. Setting its mode gives the
    // same state as the m_selChange handler.
    if (m_pWaveView) m_pWaveView->SetSpectrumMode(m_wndLowerTabs.GetCurSel() != 0);
  }
  return false;
}

void CMainFrame::UpdateToolbarBitmap() {
  LoadDisplayPalette(&m_palette, IDB_TOOLBAR);
  std::unique_ptr<CBitmap> bitmap(
      LoadPaletteBitmap(m_palette.IsNull() ? nullptr : &m_palette, IDB_TOOLBAR, nullptr));
  // If the bitmap can't be loaded, the tool bar keeps the picture it has.
  if (bitmap && bitmap->Image()) m_wndToolBar.SetBitmap(*bitmap->Image());
}

// RealizePalette returns how many entries were mapped anew. Only a count above 0 makes a repaint
// worthwhile, and the result 1 reports that it was asked for.
int CMainFrame::RealizeFramePalette(bool background) {
  if (m_palette.IsNull()) return 0;
  CClientDC dc(this);
  dc.SelectPalette(&m_palette, background);
  if (dc.RealizePalette() == 0) return 0;
  Invalidate(true);
  return 1;
}

LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // The base class builds the client area through OnCreateClient, and OnCreate needs those
      // panes, so this call must come first.
      if (CFrameWnd::HandleMessage(message, wParam, lParam) == -1) return -1;
      return OnCreate();
    }
    case WM_CLOSE:
      // A modified patch asks first; Cancel keeps the window.
      if (CDocument* doc = GetActiveDocument(); doc && !doc->SaveModified()) return 0;
      break;
    case WM_DESTROY:
      SaveSettings();
      RemoveMessageFilter(this);
      break;
    case WM_DISPLAYCHANGE:
      UpdateToolbarBitmap();
      break;
    case WM_QUERYNEWPALETTE:
      return RealizeFramePalette(false);
    case WM_PALETTECHANGED: {
      CWnd* changer = CWnd::FromHandle(reinterpret_cast<HWND>(wParam));
      // Walks up from the window that changed the palette. If it is this frame or one of its
      // children, answering would realize the palette again and could set off an endless exchange
      // of messages.
      for (CWnd* w = changer; w; w = w->GetParent())
        if (w == this) return 0;
      RealizeFramePalette(true);
      return 0;
    }
    case WM_COMMAND:
      if (CommandId(wParam) == ID_VIEW_WAVE_BAR) {
        // A state query arrives as WM_COMMAND too. It must only set the check mark, while a real
        // command toggles the bar.
        if (CCmdUI* state = CommandStateQuery(wParam, lParam))
          state->SetCheck(m_wndWaveBar.IsWindowVisible() ? 1 : 0);
        else
          ShowControlBar(&m_wndWaveBar, !m_wndWaveBar.IsWindowVisible(), false);
        return 1;
      }
      break;
    default:
      break;
  }
  return CFrameWnd::HandleMessage(message, wParam, lParam);
}
