// The open dialog with a play-list pane: the resizable file dialog with a list of full paths
// below it that the user builds from the dialog's selection and may play as the new play
// list, and "全て開く", which opens every file of the current type in the folder at once.
// The caller fills the pane list before DoModal; afterwards it holds the pane's rows when
// the dialog was left through its play command (and is empty otherwise). A program whose own
// template 143 holds only "全て開く" gets the dialog without the pane. User-interface thread.
#pragma once
#include <string>
#include <vector>

#include "engine/runtime/runtime.h"
#include "programs/common/CExFileDialog.h"

VELMO_ENGINE_BEGIN

class CSelectFileDialog : public CExFileDialog {
 public:
  // An open dialog for several existing files; the filter as for any file dialog.
  CSelectFileDialog(const char* filter, CWnd* parent = nullptr);
  ~CSelectFileDialog() override { m_paneList.Clear(); }
  // IDOK also when the play command closed it.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  void OnOpenAll();
  void OnAddToList();
  void OnAddAll();
  void OnRemove();
  void OnPlay();
  void CollectList();
  void OnSize();
  // The pattern of the file type the dialog shows, "*.*" when it names none.
  std::string CurrentPattern() const;

  bool m_closedByPlay = false;  // left through the play command
  int m_playRow = -1;           // the first selected row then, -1 none
  StringList m_paneList;        // starts as a copy of the play list

  static constexpr int kAnchored = 7;
  UINT m_anchorIds[kAnchored];
  CPoint m_margins[kAnchored];
  int m_anchors[kAnchored];
  CPoint m_lastParentEdge;

 private:
  // The files of the current folder that match the current pattern, sorted as a list box
  // sorts them.
  std::vector<std::string> MatchingFiles() const;
  static std::string Quoted(const std::vector<std::string>& names);
  CListCtrl* Pane() const;
  int FirstSelected() const;
  // The rows changed: the list view shows them again, keeping the selection of the rows
  // that are still there.
  void ShowRows(bool keepSelection);
  // Appends the rows and scrolls the last one into view.
  void AppendRows(const std::vector<std::string>& paths);
  // The pane's rows; the list view holds no texts of its own and asks for them as it draws.
  std::vector<std::string> rows_;
  bool initialised_ = false;
};

VELMO_ENGINE_END
