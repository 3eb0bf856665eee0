// platform/ui list view: the report list with rows that hold their texts, or in owner-data
// mode rows that hold none (the owner answers each cell when it is drawn and hears which rows
// are about to be shown); the list view, a CView that is one such list; and the notification
// records that controls send to their parent with WM_NOTIFY.
// User-interface thread only; the texts a notification carries belong to the sender.
#pragma once
#include <string>

#include "platform/ui/dialogs.h"
#include "platform/ui/document.h"
#include "platform/ui/views.h"
#include "platform/ui/window.h"

constexpr UINT NM_DBLCLK = 0u - 3u;
constexpr UINT LVN_FIRST = 0u - 100u;
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1, LVN_ODCACHEHINT = LVN_FIRST - 13,
               LVN_GETDISPINFO = LVN_FIRST - 50;
constexpr UINT LVIF_TEXT = 0x1, LVIF_STATE = 0x8;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
constexpr DWORD LVS_REPORT = 0x1, LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_OWNERDATA = 0x1000;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;
constexpr UINT LVIR_BOUNDS = 0;
constexpr UINT LVNI_ALL = 0x0, LVNI_SELECTED = 0x2;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4;

struct LVCOLUMN {
  UINT mask = 0;
  int fmt = LVCFMT_LEFT;
  int cx = 0;
  char* pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
};

struct LVITEM {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  char* pszText = nullptr;  // the owner copies the cell's text here
  int cchTextMax = 0;       // bytes of pszText
};
struct NMLVDISPINFO {
  NMHDR hdr;
  LVITEM item;
};
// Rows iFrom..iTo (inclusive) are about to be drawn.
struct NMLVCACHEHINT {
  NMHDR hdr;
  int iFrom = 0, iTo = 0;
};
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0, uOldState = 0, uChanged = 0;
};
// A double click on the list (NM_DBLCLK): the row under the pointer, -1 on empty space.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
};

// The list of a template item of class "SysListView32" (always owner-data), or one made by
// Create (owner-data with LVS_OWNERDATA); report mode only.
class CListCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
  int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1);
  // The column's title, format or width changed in place.
  BOOL SetColumn(int column, const LVCOLUMN* info);
  int GetStringWidth(const char* text) const;  // pixels in the list's font
  // Rows that hold their texts: a new row with the text of column 0 (its index, -1 on
  // failure), the text of any cell, removing a row.
  int InsertItem(int item, const char* text);
  BOOL SetItemText(int item, int subItem, const char* text);
  BOOL DeleteItem(int item);
  // The first row after start (-1: from the top) with the state (LVNI_SELECTED), -1 for none.
  int GetNextItem(int start, UINT flags) const;
  UINT GetSelectedCount() const;
  int GetColumnWidth(int column) const;
  // The virtual row count; the rows hold nothing, their texts are asked as they are drawn.
  BOOL SetItemCountEx(int count);
  int GetItemCount() const;
  BOOL DeleteAllItems();
  // Selected and focused states; changes of the selected state are notified to the parent
  // (LVN_ITEMCHANGED), as a user's click is.
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const;
  BOOL EnsureVisible(int item, BOOL partialOk);
  DWORD SetExtendedStyle(DWORD style);
  DWORD GetExtendedStyle() const { return extendedStyle_; }
  int GetTopIndex() const;
  int GetCountPerPage() const;
  // The row's rectangle in the control's client coordinates.
  BOOL GetItemRect(int item, CRect* rect, UINT code = LVIR_BOUNDS) const;
  // The cell's text (as the owner answers it in owner-data mode).
  std::string GetItemText(int item, int subItem) const;

 private:
  DWORD extendedStyle_ = 0;
};

// A view that is one list (see CCtrlView); a right click asks the view for its context menu.
class CListView : public CCtrlView {
  DECLARE_DYNCREATE(CListView)

 public:
  CListCtrl& GetListCtrl() { return list_; }

 protected:
  CWnd& Control() override { return list_; }
  BOOL CreateControl(DWORD style, const CRect& rect) override {
    return list_.Create(style, rect, this, AFX_IDW_PANE_FIRST);
  }

 private:
  CListCtrl list_;
};
