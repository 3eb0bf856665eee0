// The bank tree.
#include "programs/ondrel/CTreeBankView.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/synth_engine.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/COndrelDoc.h"

// Shows the engine's banks as a tree of two roots with 128 items each and lists the selected
// bank's entries in the tone list. An item carries no data but its label: BankLabel writes kind
// and number into the text, and OnSelChanged reads them back out of it, so the two must change
// together. The order of the roots counts as well, since BankItem finds the drum sets as the
// second root.
IMPLEMENT_DYNCREATE(CTreeBankView, CTreeView)

namespace {

constexpr UINT kBankBitmap = 132;
constexpr COLORREF kMaskColour = RGB(0, 128, 128);
// Positions in the picture strip loaded by OnCreate, which must follow the order of the bitmap.
enum Picture { kClosedFolder = 0, kOpenFolder = 1, kBank = 2, kSelectedBank = 3 };

const BankSet& SetOf(int kind) { return kind == 0 ? Engine.State.ToneBanks : Engine.State.DrumSets; }

}  // namespace

// number is used as an index unchecked and must be 0 to 127. An entry counts when it has a patch
// name: tone bank 5 with three names gives "ﾊﾞﾝｸ 5 (3)", and a bank that does not exist gets no
// count at all.
std::string CTreeBankView::BankLabel(int kind, int number) {
  char label[64];
  std::snprintf(label, sizeof label, kind == 0 ? "ﾊﾞﾝｸ %d" : "ﾌﾟﾛｸﾞﾗﾑ %d", number);
  std::string text = label;
  if (const BankEntry* bank = SetOf(kind).banks[number]) {
    int count = 0;
    for (int i = 0; i < 128; ++i) count += bank[i].patchName != nullptr;
    std::snprintf(label, sizeof label, " (%d)", count);
    text += label;
  }
  return text;
}

COndrelDoc* CTreeBankView::Document() { return dynamic_cast<COndrelDoc*>(GetDocument()); }

int CTreeBankView::OnCreate(LPARAM lParam) {
  ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
  // The base class handles WM_CREATE first; the pictures and items need a finished tree control.
  if (CTreeView::HandleMessage(WM_CREATE, 0, lParam) == -1) return -1;
  // Without the pictures the tree still shows every bank.
  if (images_.Create(kBankBitmap, 16, 1, kMaskColour)) GetTreeCtrl().SetImageList(&images_, TVSIL_NORMAL);
  Fill();
  if (COndrelDoc* doc = Document()) doc->m_pBankTree = this;
  return 0;
}

void CTreeBankView::Fill() {
  CTreeCtrl& tree = GetTreeCtrl();
  tree.SetRedraw(false);
  // Takes the selection off the bank items before they are deleted.
  tree.SelectItem(tree.GetRootItem());
  tree.DeleteAllItems();
  for (int kind = 0; kind < 2; ++kind) {
    HTREEITEM root = tree.InsertItem(kind == 0 ? "楽器" : "ﾄﾞﾗﾑ", kClosedFolder, kClosedFolder);
    for (int b = 0; b < 128; ++b) tree.InsertItem(BankLabel(kind, b).c_str(), kBank, kSelectedBank, root);
  }
  tree.SelectItem(nullptr);
  tree.SetRedraw(true);
  tree.Invalidate();
}

// Walks the siblings one by one, number 0 being the first child; null when the tree has no such
// item.
HTREEITEM CTreeBankView::BankItem(int kind, int number) {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM root = tree.GetRootItem();
  if (kind == 1) root = tree.GetNextSiblingItem(root);
  HTREEITEM item = root ? tree.GetChildItem(root) : nullptr;
  for (int i = 0; item && i < number; ++i) item = tree.GetNextSiblingItem(item);
  return item;
}

void CTreeBankView::UpdateBankItem(int kind, int number) {
  if (number < 0 || number > 127) return;
  HTREEITEM item = BankItem(kind, number);
  if (!item) return;
  GetTreeCtrl().SetItemText(item, BankLabel(kind, number).c_str());
  // The bold mark stays until Fill builds new items.
  GetTreeCtrl().SetItemState(item, TVIS_BOLD, TVIS_BOLD);
}

void CTreeBankView::OnSelChanged(HTREEITEM item) {
  const std::string text = item ? GetTreeCtrl().GetItemText(item) : std::string();
  kind_ = number_ = -1;
  // The root labels have no blank and so leave both values at -1. For "ﾌﾟﾛｸﾞﾗﾑ 12 (40)" the part
  // before the first blank is not the tone word, so the kind is 1, and atoi stops at the second
  // blank and yields 12.
  if (const size_t blank = text.find(' '); blank != std::string::npos) {
    kind_ = text.compare(0, blank, "ﾊﾞﾝｸ") == 0 ? 0 : 1;
    number_ = std::atoi(text.c_str() + blank + 1);
    if (number_ < 0 || number_ > 127) kind_ = number_ = -1;
  }
  ShowBankInList();
}

void CTreeBankView::ShowBankInList() {
  COndrelDoc* doc = Document();
  CFileListView* list = doc ? doc->m_pToneList : nullptr;
  if (!list) return;
  CListCtrl& rows = list->GetListCtrl();
  const int top = rows.GetTopIndex();
  const int perPage = rows.GetCountPerPage();
  rows.DeleteAllItems();
  int kind = kind_;
  // No bank is selected: a root still sets the column headers of its kind over an empty list, and
  // no selection leaves the headers alone.
  if (kind == -1) {
    HTREEITEM selected = GetTreeCtrl().GetSelectedItem();
    const std::string text = selected ? GetTreeCtrl().GetItemText(selected) : std::string();
    if (text == "楽器")
      kind = 0;
    else if (text == "ﾄﾞﾗﾑ")
      kind = 1;
    else
      return;
  }
  list->SetKindHeaders(kind);
  if (kind_ == -1) return;
  list->ShowBank(kind_, number_);
  // The emptied list starts again at its top, so the row that was last on the page is brought into
  // view: with top 20 and 10 rows a page that is row 29, which puts row 20 back at the top.
  rows.EnsureVisible(top - 1 + perPage, false);
}

void CTreeBankView::Reselect() {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = tree.GetSelectedItem();
  // Selecting the item that is already selected sends no notification, so the selection has to
  // pass through nothing first.
  tree.SelectItem(nullptr);
  tree.SelectItem(item);
}

void CTreeBankView::OnItemExpanding(const NMTREEVIEW& info) {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = info.itemNew.hItem;
  if (!tree.ItemHasChildren(item)) return;
  int image = 0, selected = 0;
  tree.GetItemImage(item, image, selected);
  if (info.action == TVE_EXPAND && image == kClosedFolder)
    tree.SetItemImage(item, kOpenFolder, kOpenFolder);
  else if (info.action == TVE_COLLAPSE && image == kOpenFolder)
    tree.SetItemImage(item, kClosedFolder, kClosedFolder);
}

LRESULT CTreeBankView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(lParam);
    case WM_DESTROY:
      // The tree control does not own its pictures, so it lets go of them before images_ is
      // destroyed with the view.
      GetTreeCtrl().SetImageList(nullptr, TVSIL_NORMAL);
      break;
    case WM_REFLECT_BASE + WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == TVN_SELCHANGED) {
        OnSelChanged(reinterpret_cast<const NMTREEVIEW*>(lParam)->itemNew.hItem);
        return 0;
      }
      if (header->code == TVN_ITEMEXPANDING) {
        OnItemExpanding(*reinterpret_cast<const NMTREEVIEW*>(lParam));
        // Zero allows the expanding or collapsing to go ahead; a nonzero result would forbid it.
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return CTreeView::HandleMessage(message, wParam, lParam);
}
