// The play-list bar: a dialog bar docked at the bottom of the main frame (or floating) whose
// owner-data list shows the play list's entries with number, title, time, size and path,
// read from the files' headers only as rows are shown, and which follows the player's
// current entry. User-interface thread.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

class CPlayListBar : public CDialogBar {
 public:
  // One row as it was read; it keeps its own copy of the path, so a change of the list never
  // leaves it pointing into freed entries.
  struct RowCacheEntry {
    int index = 0;
    std::string title;  // decoded for display
    int seconds = 0;
    uint32_t size = 0;
    std::string path;
  };

  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  CSize CalcDynamicLayout(int length, DWORD mode) override;

  // Called after every change of the play list.
  void SetItemCount(int count);
  void SelectRow(int row);
  int ItemCount() const { return int(cache_.size()); }
  int SelectedRow() const { return selectedRow_; }
  CListCtrl* List() const;
  const RowCacheEntry* CachedRow(int row) const;
  // Files whose headers were read since the bar was made (a measure for tests).
  int HeaderReads() const { return headerReads_; }

  CSize m_sizeFloating;

 private:
  const RowCacheEntry& Row(int row);
  void OnGetDisplayInfo(LVITEM& item);
  void OnCacheHint(int from, int to);
  void OnItemChanged(const NMLISTVIEW& change);
  void OnWindowPositionChanged();

  bool lastVisible_ = false, lastFloating_ = false;
  CPoint listMargin_;
  std::vector<std::unique_ptr<RowCacheEntry>> cache_;
  int reentry_ = 0;
  int selectedRow_ = -1;
  int headerReads_ = 0;
};
