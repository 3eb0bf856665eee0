/*
 * A selection change reaches the splitter as a notification; it finds the tab view by the control
 * id and calls OnSelChange, which runs the owner's callback or else ShowPage. ShowPage lays out
 * the command bar, works out the area left for a page and swaps the pages, and it also runs after
 * every move and resize. shown_ is the index of the page last shown, which differs from the
 * selected tab when that tab has no page. AddPage fills the page list and WM_DESTROY empties its
 * entries.
 */
#include "programs/common/CTabView.h"

IMPLEMENT_DYNCREATE(CTabView, CTabCtrl)

namespace {

constexpr COLORREF kImageMask = 0x808000;  // RGB(0, 128, 128)
constexpr UINT kCommandBarId = 0xE800;
// The page's lower edge lies this far over the command bar's top border.
constexpr int kCommandBarOverlap = 3;

}  // namespace

// ---- tab splitter ---------------------------------------------------------------------------------

BOOL CTabSplitterWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->code == TCN_SELCHANGE)
    if (auto* tabs = dynamic_cast<CTabView*>(GetDlgItem(UINT(header->idFrom)))) tabs->OnSelChange();
  // The selection change is not used up above: the base splitter still gets it, and if that
  // declines, the parent's answer becomes the result.
  if (!CSplitterWnd::OnNotify(wParam, lParam, result))
    if (CWnd* parent = GetParent()) *result = parent->SendMessage(WM_NOTIFY, wParam, lParam);
  return true;
}

// ---- tab view -------------------------------------------------------------------------------------

BOOL CTabView::AddPage(int index, const char* text, int image, const CRuntimeClass* pageClass,
                       CCreateContext* context) {
  CWnd* page = nullptr;
  if (pageClass) {
    CCmdTarget* object = pageClass->CreateObject();
    page = dynamic_cast<CWnd*>(object);
    if (!page) {
      delete object;
      return false;
    }
    constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;
    const UINT id = AFX_IDW_PANE_FIRST + UINT(index);
    BOOL created;
    if (auto* view = dynamic_cast<CView*>(page))
      created = view->Create(nullptr, nullptr, kStyle, CRect(), this, id, context);
    else
      created = page->CreateEx(0, pageClass->m_lpszClassName, nullptr, kStyle, CRect(), this, id);
    if (!created) {
      delete page;
      return false;
    }
  }
  InsertItem(index, text, image);
  // An index past the end leaves null entries for the tabs skipped: with two entries, index 4
  // makes five, of which 2 and 3 are null.
  if (int(pages_.size()) < index + 1) pages_.resize(size_t(index) + 1, nullptr);
  pages_[size_t(index)] = page;
  return true;
}

void CTabView::ShowPage() {
  if (pages_.empty()) return;
  const bool commandBar = m_wndCommandBar.GetSafeHwnd() != nullptr;
  if (commandBar) RepositionBars(kCommandBarId, kCommandBarId, 0);
  CRect display;
  GetClientRect(&display);
  AdjustRect(false, &display);
  if (commandBar && m_wndCommandBar.IsVisible()) {
    CRect bar;
    m_wndCommandBar.GetClientRect(&bar);
    // With an overlap of 3, a bar 26 pixels high takes 23 from the display area.
    display.bottom -= bar.Height() - kCommandBarOverlap;
  }
  const int selected = GetCurSel();
  CWnd* current = Page(shown_);
  CWnd* next = Page(selected);
  // A tab without a page leaves the present page in place and shown_ unchanged, so m_pageShown
  // below hears the old index.
  if (!next) {
    if (current) current->MoveWindow(display, true);
  } else {
    // Read before the hide, which would turn it false and keep the next page from being shown.
    const bool wasVisible = current && current->IsWindowVisible();
    if (selected != shown_ && wasVisible) current->ShowWindow(SW_HIDE);
    shown_ = selected;
    next->MoveWindow(display, true);
    if (wasVisible || !current) next->ShowWindow(SW_SHOW);
  }
  if (m_pageShown) m_pageShown(shown_);
}

void CTabView::OnSelChange() {
  if (m_selChange)
    m_selChange();
  else
    ShowPage();
}

BOOL CTabView::DestroyPages() {
  for (size_t i = pages_.size(); i-- > 0;)
    if (pages_[i]) {
      CWnd* page = pages_[i];
      // The entry is cleared before its window goes, so that Page returns null for it if a message
      // comes in during the destruction.
      pages_[i] = nullptr;
      page->DestroyWindow();
    }
  return true;
}

int CTabView::CreateCommandBar() {
  if (!m_commandBarResource) return 0;
  if (!m_wndCommandBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_BORDER_TOP,
                                CRect(), kCommandBarId) ||
      !m_wndCommandBar.LoadToolBar(m_commandBarResource))
    return -1;
  m_wndCommandBar.SetBarStyle((m_wndCommandBar.GetBarStyle() &
                               ~(CBRS_BORDER_LEFT | CBRS_BORDER_RIGHT | CBRS_BORDER_BOTTOM)) |
                              CBRS_BORDER_TOP | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
  m_wndCommandBar.SetSizes(CSize(23, 14), CSize(16, 8));
  m_wndCommandBar.SetThemeEnabled(false);
  return 0;
}

BOOL CTabView::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (CTabCtrl::OnCmdMsg(wParam, lParam)) return true;
  auto* frame = dynamic_cast<CFrameWnd*>(GetTopLevelParent());
  CView* view = frame ? frame->GetActiveView() : nullptr;
  CDocument* document = view ? view->GetDocument() : nullptr;
  return document && document->OnCmdMsg(wParam, lParam);
}

LRESULT CTabView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const LRESULT r = CTabCtrl::HandleMessage(message, wParam, lParam);
      // The command bar is a child of the tab control, so it waits until the base has handled the
      // creation; -1 makes the creation fail.
      if (r == -1 || CreateCommandBar() == -1) return -1;
      // The tab control does not own the image list it is given, so the member keeps it alive.
      images_ = std::make_unique<CImageList>();
      if (images_->Create(m_imageBitmap, 16, 0, kImageMask)) SetImageList(images_.get());
      return r;
    }
    case WM_DESTROY:
      DestroyPages();
      break;
    case WM_MOVE:
    case WM_SIZE: {
      const LRESULT r = CTabCtrl::HandleMessage(message, wParam, lParam);
      ShowPage();
      return r;
    }
    default:
      break;
  }
  return CTabCtrl::HandleMessage(message, wParam, lParam);
}
