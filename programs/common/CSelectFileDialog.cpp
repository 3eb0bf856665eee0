/*
 * Runs the open dialog together with a play-list pane whose contents live in rows_, while the list
 * view knows only their number. OnInitDialog fills rows_ from m_paneList, the pane's buttons edit
 * rows_ and then call ShowRows, and the list view fetches each text through LVN_GETDISPINFO. When
 * the window is destroyed, CollectList writes the rows back to m_paneList, but only if OnPlay
 * closed the dialog. Rows and list items share one numbering, so a change to rows_ has to be
 * followed by ShowRows.
 */
#include "programs/common/CSelectFileDialog.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <cstring>

#include "programs/common/control_anchoring.h"
#include "programs/common/resources/shared_dialogs.h"

VELMO_ENGINE_BEGIN

CSelectFileDialog::CSelectFileDialog(const char* filter, CWnd* parent)
    : CExFileDialog(true, "*.mid", "*.mid",
                    OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, filter,
                    parent) {
  RegisterSharedDialogs();
  m_flags |= OFN_ENABLETEMPLATE;
  m_ofn.templateId = IDD_SELECT_FILE_PANE;
}

// OnPlay leaves the dialog through its Cancel command, so the base class's result alone would read
// as a cancel; m_closedByPlay turns it into IDOK. Both fields are reset first, so that a second
// run does not inherit the outcome of the one before.
INT_PTR CSelectFileDialog::DoModal() {
  m_closedByPlay = false;
  m_playRow = -1;
  const INT_PTR result = CExFileDialog::DoModal();
  return result == IDOK || m_closedByPlay ? IDOK : result;
}

// Null when the template has no such control or it is not a list control, so callers test the
// result before use.
CListCtrl* CSelectFileDialog::Pane() const { return dynamic_cast<CListCtrl*>(GetDlgItem(IDC_PANE_LIST)); }

BOOL CSelectFileDialog::OnInitDialog() {
  CExFileDialog::OnInitDialog();
  const UINT ids[kAnchored] = {IDC_PANE_LIST, IDC_OPEN_ALL, IDC_ADD_TO_LIST, IDC_ADD_ALL,
                               IDC_REMOVE,    IDC_CLEAR,    IDC_PLAY_LIST};
  for (int i = 0; i < kAnchored; ++i) {
    m_anchorIds[i] = ids[i];
    m_anchors[i] = i == 0 ? kAnchorStretchX : 0;
    m_margins[i] = CPoint();
  }
  m_lastParentEdge = CPoint();
  RecordControlMargins(this, m_anchorIds, m_margins, kAnchored);
  rows_.clear();
  // Null entries are skipped, so there may be fewer rows than m_paneList.count.
  for (int i = 0; i < m_paneList.count; ++i)
    if (m_paneList.items[i]) rows_.emplace_back(m_paneList.items[i]);
  if (CListCtrl* pane = Pane()) {
    pane->SetExtendedStyle(pane->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    pane->SetRedraw(false);
    CRect client;
    pane->GetClientRect(&client);
    // One column as wide as the list, less the scroll bar it gets with many rows.
    const int scrollBar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    pane->InsertColumn(0, "演奏リスト", LVCFMT_LEFT, std::max(0, client.Width() - scrollBar));
    pane->SetItemCountEx(int(rows_.size()));
    pane->SetRedraw(true);
    pane->Invalidate();
  }
  m_closedByPlay = false;
  m_playRow = -1;
  // Set last: a WM_SIZE that arrives while the dialog is still being built must not reach the
  // anchors before they are recorded.
  initialised_ = true;
  return true;
}

// Finds the pattern by comparing the text in the type box with the filter's display names; the
// first equal name wins. With the filter "MIDI|*.mid|All|*.*|" and "All" shown, the pairs start at
// parts 0 and 2, and part 3, "*.*", is returned.
std::string CSelectFileDialog::CurrentPattern() const {
  CWnd* parent = GetParent();
  CWnd* typeBox = parent ? parent->GetDlgItem(IDC_FILE_TYPE_BOX) : nullptr;
  const std::string shown = typeBox ? typeBox->GetWindowText() : std::string();
  // The filter's pairs: display name, pattern.
  std::vector<std::string> parts;
  size_t at = 0;
  // The test is <= because a trailing bar leaves at equal to the size: "a|b|" gives "a", "b" and a
  // last empty part, which the pair loop below passes over for want of a partner.
  while (at <= filter_.size()) {
    const size_t bar = filter_.find('|', at);
    parts.push_back(filter_.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    if (parts[i] == shown) return parts[i + 1].empty() ? "*.*" : parts[i + 1];
  }
  return "*.*";
}

std::vector<std::string> CSelectFileDialog::MatchingFiles() const {
  std::vector<std::string> names;
  const std::string pattern = CurrentPattern();
  // A pattern names files, never folders: one with a '/' matches nothing here.
  if (pattern.find('/') != std::string::npos) return names;
  // A hidden sorting list box lists them, as the directory listing of a list box does.
  constexpr UINT kListing = 0xFFF0;
  // Without WS_VISIBLE the list box never shows. It is looked up by its id just below, so no other
  // control of this dialog may use that id.
  const DialogTemplate listing{
      nullptr, 0, 0, 0, 0, 0, {{kListing, "LISTBOX", "", 0, 0, 0, 0, WS_CHILD | LBS_SORT}}};
  CreateDialogControls(const_cast<CSelectFileDialog*>(this), listing);
  auto* list = static_cast<CListBox*>(GetDlgItem(kListing));
  if (!list) return names;
  const std::string folder = GetFolderPath();
  list->Dir(DDL_READWRITE, (folder + (folder.empty() || folder.back() == '/' ? "" : "/") + pattern).c_str());
  for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetText(i));
  list->DestroyWindow();
  return names;
}

// Writes the form the file name box takes for several files and OnAddToList reads back: a.mid and
// b c.mid become "a.mid" "b c.mid", each followed by a space.
std::string CSelectFileDialog::Quoted(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\"" + name + "\" ";
  return text;
}

// Puts the names into the file name box and then presses the parent's OK button for the user, so
// the opening itself takes the dialog's ordinary path. The box must be filled before the command
// is sent, as SendMessage returns only after it has been handled.
void CSelectFileDialog::OnOpenAll() {
  CWnd* parent = GetParent();
  if (!parent) return;
  parent->SetDlgItemText(IDC_FILE_NAME_BOX, Quoted(MatchingFiles()));
  CWnd* ok = parent->GetDlgItem(IDOK);
  parent->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(ok ? ok->GetSafeHwnd() : nullptr));
}

int CSelectFileDialog::FirstSelected() const {
  CListCtrl* pane = Pane();
  for (int i = 0; pane && i < pane->GetItemCount(); ++i)
    if (pane->GetItemState(i, LVIS_SELECTED)) return i;
  return -1;
}

// The selection is remembered by row number, so keepSelection suits only changes that leave the
// earlier rows in place, such as appending. The states are read before the new item count is set.
void CSelectFileDialog::ShowRows(bool keepSelection) {
  CListCtrl* pane = Pane();
  if (!pane) return;
  std::vector<int> selected;
  int focused = -1;
  for (int i = 0; keepSelection && i < pane->GetItemCount(); ++i) {
    if (pane->GetItemState(i, LVIS_SELECTED)) selected.push_back(i);
    if (pane->GetItemState(i, LVIS_FOCUSED)) focused = i;
  }
  pane->SetRedraw(false);
  pane->SetItemCountEx(int(rows_.size()));
  for (int row : selected)
    if (row < int(rows_.size())) pane->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  if (focused >= 0 && focused < int(rows_.size())) pane->SetItemState(focused, LVIS_FOCUSED, LVIS_FOCUSED);
  pane->SetRedraw(true);
  pane->Invalidate();
}

void CSelectFileDialog::AppendRows(const std::vector<std::string>& paths) {
  rows_.insert(rows_.end(), paths.begin(), paths.end());
  ShowRows(true);
  // Comes after ShowRows, because the list view must already count the new row before it can
  // scroll to it.
  if (CListCtrl* pane = Pane(); pane && !rows_.empty()) pane->EnsureVisible(int(rows_.size()) - 1, false);
}

// Splits the text of the file name box into names and appends them as full paths. Quoted names are
// taken one by one, but an unquoted name runs to the end of the text, so a b.mid in the folder /m
// becomes the single row /m/a b.mid. Text with a wildcard adds nothing.
void CSelectFileDialog::OnAddToList() {
  CWnd* parent = GetParent();
  if (!parent) return;
  std::string t = parent->GetDlgItemText(IDC_FILE_NAME_BOX);
  if (t.find_first_of("*?") != std::string::npos) return;
  const std::string folder = GetFolderPath();
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> added;
  size_t at = 0;
  for (;;) {
    while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) ++at;
    if (at >= t.size()) break;
    std::string name;
    if (t[at] == '"') {
      // For "a.mid" with its opening quote at 0, close is 6, the name is the 5 characters from 1
      // and reading goes on at 7. Without a closing quote the name takes the rest of the text.
      const size_t close = t.find('"', at + 1);
      name = t.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
      at = close == std::string::npos ? t.size() : close + 1;
    } else {
      name = t.substr(at);
      at = t.size();
    }
    // A name with its own folder keeps it.
    added.push_back(!name.empty() && name[0] == '/' ? name : prefix + name);
  }
  AppendRows(added);
}

void CSelectFileDialog::OnAddAll() {
  const std::vector<std::string> names = MatchingFiles();
  const std::string folder = GetFolderPath();
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> added;
  for (const std::string& name : names) added.push_back(prefix + name);
  AppendRows(added);
  if (CWnd* parent = GetParent()) parent->SetDlgItemText(IDC_FILE_NAME_BOX, Quoted(names));
}

void CSelectFileDialog::OnRemove() {
  CListCtrl* pane = Pane();
  if (!pane) return;
  std::vector<std::string> kept;
  // Selection is read by row number, so rows_ may be replaced only after this loop has seen every
  // item.
  for (int i = 0; i < int(rows_.size()); ++i)
    if (!pane->GetItemState(i, LVIS_SELECTED)) kept.push_back(rows_[size_t(i)]);
  rows_ = std::move(kept);
  // Every selected row is gone: none is selected any more.
  ShowRows(false);
}

void CSelectFileDialog::OnPlay() {
  if (rows_.empty()) return;
  // Must precede the message: the dialog may be destroyed while SendMessage runs, and both
  // CollectList and DoModal read this flag.
  m_closedByPlay = true;
  // Cancel, so that the dialog does not try to open the names typed into it.
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
}

// Runs from WM_DESTROY, while the selection can still be read from the pane. The list is emptied
// before the flag is tested, so any other way out leaves no rows behind.
void CSelectFileDialog::CollectList() {
  m_paneList.Clear();
  if (!m_closedByPlay) return;
  m_playRow = FirstSelected();
  for (const std::string& row : rows_) m_paneList.Add(row.c_str());
}

void CSelectFileDialog::OnSize() {
  if (!initialised_) return;
  if (CWnd* parent = GetParent()) TrackParentClientEdge(parent, &m_lastParentEdge, this, m_margins);
  ApplyControlMargins(this, m_anchorIds, m_margins, m_anchors, kAnchored);
}

LRESULT CSelectFileDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      // A query for the command's state must not run the command; it goes on to the base class.
      if (CommandStateQuery(wParam, lParam)) break;
      const UINT id = CommandId(wParam), code = HIWORD(wParam);
      if (code == BN_CLICKED) {
        switch (id) {
          case IDC_OPEN_ALL:
            OnOpenAll();
            return 1;
          case IDC_ADD_TO_LIST:
            OnAddToList();
            return 1;
          case IDC_ADD_ALL:
            OnAddAll();
            return 1;
          case IDC_REMOVE:
            OnRemove();
            return 1;
          case IDC_CLEAR:
            rows_.clear();
            ShowRows(false);
            return 1;
          case IDC_PLAY_LIST:
            OnPlay();
            return 1;
          default:
            break;
        }
      }
      break;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header || header->idFrom != IDC_PANE_LIST) break;
      if (header->code == LVN_GETDISPINFO) {
        LVITEM& item = reinterpret_cast<NMLVDISPINFO*>(lParam)->item;
        // cchTextMax counts the ending zero: a buffer of 260 takes at most 259 bytes of text. A
        // request for a row outside rows_ leaves the buffer untouched.
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0 && item.iItem >= 0 &&
            item.iItem < int(rows_.size())) {
          const std::string text = CutToBytes(rows_[size_t(item.iItem)], size_t(item.cchTextMax - 1));
          std::memcpy(item.pszText, text.c_str(), text.size() + 1);
        }
        return 0;
      }
      if (header->code == NM_DBLCLK) {
        OnPlay();
        return 0;
      }
      break;
    }
    case WM_SIZE: {
      // The base class handles the new size first, so the pane's controls are placed after it.
      const LRESULT r = CExFileDialog::HandleMessage(message, wParam, lParam);
      OnSize();
      return r;
    }
    case WM_DESTROY:
      CollectList();
      // Sizes reported from here on are ignored until the next OnInitDialog has recorded the
      // margins again.
      initialised_ = false;
      break;
    default:
      break;
  }
  return CExFileDialog::HandleMessage(message, wParam, lParam);
}

VELMO_ENGINE_END
