// platform/ui splitters and tab controls: the static splitter whose panes are windows of any
// class (views made from their class record, or windows created with a pane id), nested
// splitters, the tab control with its page area, and the image list its tabs draw from.
// User-interface thread only. Pane and page windows belong to their creators; the
// splitter's views delete themselves with their windows.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control_bars.h"
#include "platform/ui/document.h"
#include "platform/ui/window.h"

class QSplitter;
class QTabBar;
class QImage;

// ---- splitter -------------------------------------------------------------------------------------
class CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)

 public:
  CSplitterWnd();
  ~CSplitterWnd() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // A grid of rows x columns panes (each at most 16), the splitter itself a child window of
  // the parent with the id (a pane id when the parent is another splitter).
  virtual BOOL CreateStatic(CWnd* parent, int rows, int columns, DWORD style = WS_CHILD | WS_VISIBLE,
                            UINT id = AFX_IDW_PANE_FIRST);
  // A pane made from the class record (a view gets the context's document); the size is
  // the ideal width of its column and height of its row.
  virtual BOOL CreateView(int row, int column, const CRuntimeClass* viewClass, CSize initialSize,
                          CCreateContext* context);
  int GetRowCount() const { return rows_; }
  int GetColumnCount() const { return columns_; }
  // Ideal and minimum size of a column or row; the ideal takes effect at the next layout.
  void SetColumnInfo(int column, int ideal, int minimum);
  void SetRowInfo(int row, int ideal, int minimum);
  // The current size (the ideal one before the splitter was laid out) and the minimum.
  void GetColumnInfo(int column, int& current, int& minimum) const;
  void GetRowInfo(int row, int& current, int& minimum) const;
  int IdFromRowCol(int row, int column) const { return int(AFX_IDW_PANE_FIRST) + 16 * row + column; }
  CWnd* GetPane(int row, int column) const;
  // Puts every pane in its cell and gives the columns and rows their ideal sizes.
  virtual void RecalcLayout();
  // A notification from a pane (WM_NOTIFY). The splitter passes it on to its parent and
  // answers its result; true: handled.
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);

  // The bar between column and column + 1 (or row and row + 1), for tests that drag it.
  QWidget* SplitterBar(bool betweenColumns, int index) const;

 private:
  struct Track {
    int ideal = -1, minimum = 0;
  };
  void ApplySizes();
  QSplitter* RowSplitter(int row) const;
  int rows_ = 0, columns_ = 0;
  std::vector<Track> columnInfo_, rowInfo_;
  QSplitter* outer_ = nullptr;  // rows top to bottom; a row is a splitter of its columns
  bool laidOut_ = false;
};

// ---- image list ------------------------------------------------------------------------------------
constexpr UINT ILC_MASK = 0x1, ILC_COLOR32 = 0x20;
constexpr UINT ILD_NORMAL = 0x0, ILD_TRANSPARENT = 0x1;

class CDC;
class CBitmap;

// Images of one size. One drag at a time for the whole application: its image is a
// frameless window that follows the points it is moved to, transparent where the image is.
class CImageList {
 public:
  CImageList();
  ~CImageList();
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  // The images of a bitmap resource cut into a strip of cx pixels wide each; pixels of the
  // mask colour become transparent.
  BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
  // An empty list of images of cx x cy pixels.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // The bitmap cut into images of the list's width; the mask colour becomes transparent.
  // The index of the first new image, -1 on failure.
  int Add(CBitmap* bitmap, COLORREF mask);
  BOOL Draw(CDC* dc, int image, CPoint point, UINT style) const;
  BOOL DeleteImageList();
  int GetImageCount() const;
  const QImage* Image(int index) const;
  HWND m_hImageList = nullptr;  // non-null once created, as the programs test it

  // The drag: the image and the point of it that lies under the pointer.
  BOOL BeginDrag(int image, CPoint hotSpot);
  // Shows the image at the point: relative to the window's top-left corner, or to the
  // screen's for no window.
  static BOOL DragEnter(CWnd* lockWindow, CPoint point);
  static BOOL DragMove(CPoint point);  // as DragEnter's point
  static BOOL DragShowNolock(BOOL show);
  static BOOL DragLeave(CWnd* lockWindow);
  static void EndDrag();
  // The window that shows a drag, null while none runs (tests).
  static QWidget* DragWindowForTesting();

 private:
  std::vector<QImage> images_;
  int cx_ = 0, cy_ = 0;
};

// ---- tab control ----------------------------------------------------------------------------------
constexpr UINT TCN_FIRST = 0u - 550u;
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1, TCN_SELCHANGING = TCN_FIRST - 2;
constexpr UINT TCM_ADJUSTRECT = 0x1328;
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8;

struct TCITEM {
  UINT mask = 0;
  char* pszText = nullptr;  // the buffer to fill (GetItem) or the text to set
  int cchTextMax = 0;
  int iImage = -1;
  LPARAM lParam = 0;
};

// Tabs along the top and a page area below them; pages are child windows the owner moves
// into the display rectangle. A click on a tab sends TCN_SELCHANGE to the parent as
// WM_NOTIFY; SetCurSel sends nothing.
class CTabCtrl : public CWnd {
  DECLARE_DYNCREATE(CTabCtrl)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
  CImageList* SetImageList(CImageList* images);
  CImageList* GetImageList() const { return images_; }
  int InsertItem(int index, const char* text, int image = -1);
  int InsertItem(int index, const TCITEM* item);
  BOOL GetItem(int index, TCITEM* item) const;
  BOOL SetItem(int index, const TCITEM* item);
  BOOL DeleteItem(int index);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // the previous selection, -1 for none or a bad index
  // Window rectangle to display area (larger false) or back (true); the same as TCM_ADJUSTRECT.
  void AdjustRect(BOOL larger, CRect* rect);
  BOOL GetItemRect(int index, CRect* rect) const;
  QTabBar* TabBar() const { return bar_; }

 private:
  void LayOutBar();
  QTabBar* bar_ = nullptr;
  CImageList* images_ = nullptr;
  std::vector<int> itemImages_;
  std::vector<LPARAM> itemParams_;
};
