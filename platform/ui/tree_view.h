// platform/ui tree control and tree view: items with texts, pictures from an image list, item
// data and bold state, expansion that the parent may refuse, selection and drop highlight,
// in-place label editing and the item's drag image; the view is a CView that holds the
// control and hears its notifications reflected to its own message function.
// User-interface thread only. Item handles are checked: a deleted item's handle fails every
// call, counts as no item, and is never given out again. The caller owns a drag image.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/ui/dialogs.h"
#include "platform/ui/document.h"
#include "platform/ui/list_view.h"
#include "platform/ui/splitter.h"
#include "platform/ui/views.h"
#include "platform/ui/window.h"

class QTreeWidgetItem;

struct TREEITEM__;
using HTREEITEM = TREEITEM__*;
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(~uintptr_t(0x0FFFF));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(~uintptr_t(0x0FFFE));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(~uintptr_t(0x0FFFD));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(~uintptr_t(0x0FFFC));

constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                TVS_SHOWSELALWAYS = 0x20;
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7,
               TVGN_DROPHILITE = 0x8, TVGN_CARET = 0x9;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_BOLD = 0x10, TVIS_DROPHILITED = 0x8, TVIS_EXPANDED = 0x20;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20;
constexpr UINT TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
               TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ABOVE = 0x100, TVHT_BELOW = 0x200,
               TVHT_TORIGHT = 0x400, TVHT_TOLEFT = 0x800;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL;
constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;
constexpr int TVSIL_NORMAL = 0;
// Messages the control answers itself (a refused expansion may be posted as TVM_EXPAND).
constexpr UINT TVM_EXPAND = 0x1102, TVM_CREATEDRAGIMAGE = 0x1112;

constexpr UINT NM_RETURN = 0u - 4u, NM_RCLICK = 0u - 5u;
constexpr UINT TVN_FIRST = 0u - 400u;
constexpr UINT TVN_SELCHANGED = TVN_FIRST - 2, TVN_ITEMEXPANDING = TVN_FIRST - 5,
               TVN_BEGINDRAG = TVN_FIRST - 7, TVN_BEGINLABELEDIT = TVN_FIRST - 10,
               TVN_ENDLABELEDIT = TVN_FIRST - 11, TVN_KEYDOWN = TVN_FIRST - 12;

struct TVITEM {
  UINT mask = 0;
  HTREEITEM hItem = nullptr;
  UINT state = 0, stateMask = 0;
  char* pszText = nullptr;  // ENDLABELEDIT: null when editing was cancelled
  int cchTextMax = 0;
  int iImage = 0, iSelectedImage = 0;
  LPARAM lParam = 0;
};
// TVN_SELCHANGED (old and new item), TVN_ITEMEXPANDING (action TVE_*, the item in itemNew;
// a non-zero answer refuses), TVN_BEGINDRAG (itemNew and the point in client coordinates).
struct NMTREEVIEW {
  NMHDR hdr;
  UINT action = 0;
  TVITEM itemOld, itemNew;
  CPoint ptDrag;
};
// TVN_BEGINLABELEDIT (an answer of 1 refuses) and TVN_ENDLABELEDIT.
struct NMTVDISPINFO {
  NMHDR hdr;
  TVITEM item;
};
struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};
struct TVHITTESTINFO {
  CPoint pt;
  UINT flags = 0;
  HTREEITEM hItem = nullptr;
};

// The tips the control shows for items whose text does not fit.
class CToolTipCtrl {
 public:
  void Activate(BOOL active) { active_ = active != 0; }
  bool IsActive() const { return active_; }

 private:
  bool active_ = true;
};

// The order TVI_SORT keeps among siblings: the labels ignoring case (< 0, 0 or > 0). Names
// sorted by it once and inserted at TVI_LAST stand as TVI_SORT would put them one by one
// (equal ones in their order), without its scan over the siblings for every insertion.
int CompareTreeLabels(const char* a, const char* b);

class CTreeCtrl : public CWnd {
 public:
  CTreeCtrl();
  ~CTreeCtrl() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);

  CImageList* SetImageList(CImageList* images, int which = TVSIL_NORMAL);
  CImageList* GetImageList(int which = TVSIL_NORMAL) const;

  // after: TVI_FIRST, TVI_LAST, TVI_SORT (by text, ignoring case) or a sibling to follow.
  HTREEITEM InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  BOOL DeleteItem(HTREEITEM item);  // with its children
  BOOL DeleteAllItems();
  UINT GetCount() const;

  BOOL SetItemData(HTREEITEM item, uintptr_t data);
  uintptr_t GetItemData(HTREEITEM item) const;
  std::string GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, const char* text);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  BOOL ItemHasChildren(HTREEITEM item) const;

  // The parent hears TVN_ITEMEXPANDING first and may refuse; false when refused or when
  // nothing can change (no children).
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL SelectItem(HTREEITEM item);  // null clears the selection
  HTREEITEM GetSelectedItem() const;
  BOOL SelectDropTarget(HTREEITEM item);  // null removes the highlight
  HTREEITEM GetDropHilightItem() const;
  // Client coordinates of the control.
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  HTREEITEM HitTest(TVHITTESTINFO* info) const;
  BOOL GetItemRect(HTREEITEM item, CRect* rect, BOOL textOnly) const;
  BOOL EnsureVisible(HTREEITEM item);  // expands its ancestors and scrolls it into view

  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;

  CToolTipCtrl* GetToolTips() { return &tips_; }
  // Opens the label's editor (after TVN_BEGINLABELEDIT let it); Enter or leaving the editor
  // ends it with the text, Esc cancels.
  CEdit* EditLabel(HTREEITEM item);
  CEdit* GetEditControl() const;
  // A new image list holding one picture: the item's image and its text.
  CImageList* CreateDragImage(HTREEITEM item);

  // Inside the framework: handles and items.
  QTreeWidgetItem* ItemOf(HTREEITEM item) const;
  HTREEITEM HandleOf(const QTreeWidgetItem* item) const;
  void NotifySelectionChange(UINT action);
  void EndLabelEdit(bool cancelled);

 private:
  void Forget(QTreeWidgetItem* item);
  void ApplyIcon(QTreeWidgetItem* item) const;
  std::map<uintptr_t, QTreeWidgetItem*> items_;
  CImageList* images_ = nullptr;
  CToolTipCtrl tips_;
  HTREEITEM selected_ = nullptr, dropHilite_ = nullptr;
  bool quietSelection_ = false;
  std::unique_ptr<CEdit> editor_;
  HTREEITEM edited_ = nullptr;
};

// A view that is one tree control (see CCtrlView); the control's mouse messages come to the
// view in the control's client coordinates before the control handles them.
class CTreeView : public CCtrlView {
  DECLARE_DYNCREATE(CTreeView)

 public:
  CTreeCtrl& GetTreeCtrl() { return tree_; }

 protected:
  CWnd& Control() override { return tree_; }
  BOOL CreateControl(DWORD style, const CRect& rect) override {
    return tree_.Create(style, rect, this, AFX_IDW_PANE_FIRST);
  }

 private:
  CTreeCtrl tree_;
};
