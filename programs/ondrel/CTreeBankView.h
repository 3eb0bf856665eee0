// The bank tree: every tone bank and drum set of the engine's instrument map, each labelled
// with the number of entries it names. Selecting a bank shows its entries in the tone list.
// It reads the banks and never changes them. User-interface thread only.
#pragma once
#include <string>

#include "platform/ui/tree_view.h"

class COndrelDoc;

class CTreeBankView : public CTreeView {
  DECLARE_DYNCREATE(CTreeBankView)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Rebuilds the whole tree: nothing selected, both roots collapsed, no bold marks.
  void Fill();
  // The label of one bank's item (kind 0 tone, 1 drum) with its current count, made bold.
  void UpdateBankItem(int kind, int number);
  // Refills the tone list from the selection, keeping its scroll place.
  void ShowBankInList();
  // Selects the current item again, so that the tone list is rebuilt from it.
  void Reselect();
  // The label of an item: "ﾊﾞﾝｸ %d" or "ﾌﾟﾛｸﾞﾗﾑ %d" with " (count)" when the bank exists.
  static std::string BankLabel(int kind, int number);

  int SelectedKind() const { return kind_; }
  int SelectedNumber() const { return number_; }

 private:
  int OnCreate(LPARAM lParam);
  void OnSelChanged(HTREEITEM item);
  void OnItemExpanding(const NMTREEVIEW& info);
  COndrelDoc* Document();
  HTREEITEM BankItem(int kind, int number);

  CImageList images_;
  int kind_ = -1;
  int number_ = -1;
};
