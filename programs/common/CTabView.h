// A tab control that owns a page window per tab (none for a tab without a page), with an
// optional command bar along its bottom edge, and the splitter that turns the pages of its
// tab controls when their selection changes. The pages take the display area that the tabs
// and the command bar leave. User-interface thread only.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/ui.h"

// The splitter whose tab controls turn their pages: a selection change of a child tab view
// runs its OnSelChange; notifications the splitter does not take go on to its parent.
class CTabSplitterWnd : public CSplitterWnd {
 public:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CTabView : public CTabCtrl {
  DECLARE_DYNCREATE(CTabView)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The tab view's own commands; the rest goes to the document of the frame's active view,
  // so that the command bar's buttons reach the document.
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  // The page view from its runtime class (none without a class), as a visible bordered
  // child with id AFX_IDW_PANE_FIRST + index, and its tab.
  BOOL AddPage(int index, const char* text, int image, const CRuntimeClass* pageClass,
               CCreateContext* context);
  // The selected tab's page moved into the display area and shown; the page shown before
  // is hidden. Then m_pageShown hears which page shows.
  void ShowPage();
  // What a selection change of the tabs does: m_selChange when set, else ShowPage.
  void OnSelChange();
  BOOL DestroyPages();
  CWnd* Page(int index) const {
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
  }
  int PageShown() const { return shown_; }
  int PageCount() const { return int(pages_.size()); }

  // Set before the window is made: the bitmap of the tab images (16 pixels, mask teal) and
  // the toolbar resource of the command bar (0: none).
  UINT m_imageBitmap = 132;
  UINT m_commandBarResource = 0;
  CToolBar m_wndCommandBar;
  std::function<void(int page)> m_pageShown;
  std::function<void()> m_selChange;

 private:
  int CreateCommandBar();
  std::unique_ptr<CImageList> images_;
  int shown_ = 0;
  std::vector<CWnd*> pages_;
};
