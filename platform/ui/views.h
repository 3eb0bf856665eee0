// platform/ui scroll, edit and control views: a view whose picture scrolls over a larger
// logical area with scroll bars that send WM_HSCROLL and WM_VSCROLL, a view that is one
// multi-line edit control whose colour and change notifications come back to the view, and
// the base of views that are one control (tree, list). User-interface thread only.
#pragma once
#include "platform/ui/dialogs.h"
#include "platform/ui/document.h"

constexpr int MM_TEXT = 1;
constexpr int SB_HORZ = 0, SB_VERT = 1;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = SIF_ALL;
  int nMin = 0, nMax = 0;
  UINT nPage = 0;
  int nPos = 0, nTrackPos = 0;
};

class QScrollBar;

class CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)

 public:
  static const CSize sizeDefault;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The logical size in pixels; a page defaults to a tenth of it, a line to a tenth of that.
  void SetScrollSizes(int mapMode, CSize total, const CSize& page = sizeDefault,
                      const CSize& line = sizeDefault);
  CSize GetTotalSize() const { return total_; }
  CPoint GetScrollPosition() const;
  CPoint GetDeviceScrollPosition() const { return GetScrollPosition(); }
  // Clamped to the scrollable range; the view is drawn anew.
  void ScrollToPosition(CPoint position);
  // False for a direction without a scroll bar (the whole area fits).
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
  int GetScrollPos(int bar) const;
  int SetScrollPos(int bar, int position, BOOL redraw = true);
  // Drawing starts at the scroll position: logical 0,0 lies that far up and left.
  void OnPrepareDC(CDC* dc) override;
  QScrollBar* ScrollBar(int bar) const;

 protected:
  QWidget* MakeWidget(QWidget* parent, QWidget** client) override;
  // The framework's handling of a scroll message: by line, page, to the ends, or the thumb.
  virtual BOOL OnScroll(int bar, UINT code, int position);

 private:
  void UpdateBars();
  CSize total_, page_, line_;
  bool sized_ = false;
};

// Reflected messages: a control's notification or colour request handed back to the window
// it came from, before its parent sees it.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT ES_AUTOVSCROLL = 0x40, ES_NOHIDESEL = 0x100, ES_WANTRETURN = 0x1000;

class CEditView : public CView {
  DECLARE_DYNCREATE(CEditView)

 public:
  static constexpr DWORD dwStyleDefault = WS_VISIBLE | WS_CHILD | WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL |
                                          ES_AUTOVSCROLL | ES_MULTILINE | ES_NOHIDESEL;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The edit styles of dwStyleDefault; an override may change them before creation (no
  // WS_HSCROLL: lines wrap).
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnDraw(CDC*) override {}
  CEdit& GetEditCtrl() { return edit_; }
  // The view's reflected messages: WM_REFLECT_BASE + WM_CTLCOLOREDIT (wParam the CDC* to set
  // text and background colours on; answer an HBRUSH, or 0 for the default colours) and
  // WM_REFLECT_BASE + WM_COMMAND with EN_CHANGE. By default a change marks the document
  // modified; a view that answers it itself consumes it.

 protected:
  QWidget* MakeWidget(QWidget* parent, QWidget** client) override;

 private:
  void AskColours();
  CEdit edit_;
  COLORREF text_ = 0, back_ = 0;
  bool coloured_ = false;
};

// A view that is one control filling it: the styles a program adds before creation are the
// control's, and the control's notifications come back to the view's message function as
// WM_REFLECT_BASE + WM_NOTIFY (answer 0 by default).
class CCtrlView : public CView {
  DECLARE_DYNAMIC(CCtrlView)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDraw(CDC*) override {}

 protected:
  virtual CWnd& Control() = 0;
  virtual BOOL CreateControl(DWORD style, const CRect& rect) = 0;
};
