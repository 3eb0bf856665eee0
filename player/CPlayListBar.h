// The play-list bar: a dialog bar docked at the bottom of the main frame (or floating) whose
// list shows the play list's entries and follows the player's current entry.
// User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class CPlayListBar : public CDialogBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  CSize CalcDynamicLayout(int length, DWORD mode) override;

  // Called after every change of the play list.
  void SetItemCount(int count);
  void SelectRow(int row);
  int ItemCount() const { return itemCount_; }
  int SelectedRow() const { return selectedRow_; }

  CSize m_sizeFloating;

 private:
  int itemCount_ = 0;
  int selectedRow_ = -1;
};
