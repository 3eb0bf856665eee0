/*
 * Shows the play list as a virtual list control: the control holds only a row count and asks for
 * each text when it needs it. Row reads a file's header on first demand and keeps the result in
 * cache_, which lives until SetItemCount replaces the list. A selection made by the user moves the
 * engine to that song, while one made through SelectRow only marks the row. The bar also works out
 * its docked and floating sizes and has the frame refit itself when it is shown, hidden, docked or
 * floated.
 */
#include "programs/corvane/CPlayListBar.h"

#include <cstdio>
#include <cstring>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/midi/midi_reader.h"
#include "programs/common/control_anchoring.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/CMainFrame.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

namespace {

// These two arrays and listMargin_ run in parallel, with the count of 1 passed along; another
// anchored control needs an entry in each.
constexpr UINT kListIds[] = {IDC_PLAYLIST};
constexpr int kListAnchors[] = {kAnchorStretchX | kAnchorStretchY};

struct ColumnSpec {
  int format, width;
  const char* heading;
};
// The position in this table is the column number that OnGetDisplayInfo switches on, so both must
// be reordered together.
constexpr ColumnSpec kColumns[] = {{LVCFMT_LEFT, 36, " "},
                                   {LVCFMT_LEFT, 480, "タイトル"},
                                   {LVCFMT_LEFT, 48, "時間"},
                                   {LVCFMT_RIGHT, 56, "サイズ"},
                                   {LVCFMT_LEFT, 512, "ファイル名"}};

// The file's name without folder and without the part from its last '.'.
std::string NameWithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Searched after the folder is cut off, so a dot in a folder name does no harm: "a.b/song.x.mid"
  // gives "song.x".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

void CopyText(LVITEM& item, const std::string& text) {
  if (!item.pszText || item.cchTextMax <= 0) return;
  // cchTextMax counts the terminator, so the text gets one byte less and the copy below adds the
  // terminator back.
  const std::string cut = CutToBytes(text, size_t(item.cchTextMax - 1));
  std::memcpy(item.pszText, cut.c_str(), cut.size() + 1);
}

}  // namespace

BOOL CPlayListBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return false;
  m_sizeFloating = m_sizeDefault;
  // The margins are taken at the template's size; WM_SIZE later places the list from them.
  RecordControlMargins(this, kListIds, &listMargin_, 1);
  if (CListCtrl* list = List()) {
    for (int c = 0; c < int(std::size(kColumns)); ++c)
      list->InsertColumn(c, kColumns[c].heading, kColumns[c].format, kColumns[c].width);
    list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    SetWindowThemeIfAvailable(list->GetSafeHwnd(), "Explorer");
  }
  return true;
}

// Null when the control is missing or of another class, which is why callers test the result.
CListCtrl* CPlayListBar::List() const { return dynamic_cast<CListCtrl*>(GetDlgItem(IDC_PLAYLIST)); }

CSize CPlayListBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  if (IsVisible() && IsFloating()) return m_sizeFloating;
  // 32767 is the customary "as long as possible" for a bar that stretches along its side.
  if (stretch) return horizontal ? CSize(32767, m_sizeDefault.cy) : CSize(m_sizeDefault.cx, 32767);
  return m_sizeDefault;
}

CSize CPlayListBar::CalcDynamicLayout(int length, DWORD mode) {
  if (IsFloating()) {
    if ((mode & LM_MRUWIDTH) && (mode & LM_COMMIT)) return m_sizeFloating;
    // With LM_LENGTHY the proposed length is a height, otherwise a width: 300 sets cy in the first
    // case and cx in the second. A negative length leaves the width alone. Docked layouts are left
    // to the base class.
    if (mode & LM_LENGTHY)
      m_sizeFloating.cy = length;
    else if (!(mode & (LM_HORZDOCK | LM_VERTDOCK)) && length >= 0)
      m_sizeFloating.cx = length;
    if (!(mode & (LM_HORZDOCK | LM_VERTDOCK))) return m_sizeFloating;
  }
  return CDialogBar::CalcDynamicLayout(length, mode);
}

void CPlayListBar::SetItemCount(int count) {
  CListCtrl* list = List();
  if (list) list->DeleteAllItems();
  cache_.clear();
  if (count > 0) {
    cache_.resize(size_t(count));
    if (list) list->SetItemCountEx(count);
  }
  // With no row selected, choosing any row counts as a change, even one with the same number as
  // before.
  selectedRow_ = -1;
  reentry_ = 0;
}

void CPlayListBar::SelectRow(int row) {
  CListCtrl* list = List();
  if (!list || ItemCount() == 0 || row < 0 || row >= ItemCount()) return;
  // Set before the control is told: the LVN_ITEMCHANGED this raises then finds the row already
  // selected, and OnItemChanged does not restart the song.
  selectedRow_ = row;
  list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list->EnsureVisible(row, false);
}

// Null for a row out of range or not read yet; unlike Row, it never opens a file.
const CPlayListBar::RowCacheEntry* CPlayListBar::CachedRow(int row) const {
  return row >= 0 && row < ItemCount() ? cache_[size_t(row)].get() : nullptr;
}

// The row must lie within 0 to ItemCount() - 1, as it is not checked here. A failed read is cached
// as well, so painting does not try an unreadable file again and again.
const CPlayListBar::RowCacheEntry& CPlayListBar::Row(int row) {
  std::unique_ptr<RowCacheEntry>& slot = cache_[size_t(row)];
  if (slot) return *slot;
  slot = std::make_unique<RowCacheEntry>();
  RowCacheEntry& entry = *slot;
  const StringList& names = Engine.PlayList.list;
  const char* path = row < names.count && names.items[row] ? names.items[row] : "";
  char title[96] = "";
  char text[192] = "";
  MidiFileInfo info{};
  info.rate = uint32_t(Engine.Params.MixRate);
  info.synthState = &Engine.State;
  info.title = title;
  info.titleSize = sizeof title;
  info.text = text;
  info.textSize = sizeof text;
  MappedFile file;
  // Only the file itself or its archive member: a list names files, not search-path names.
  if (*path && (file.OpenDiskFile(path) || file.OpenArchiveMember(path))) {
    ++headerReads_;
    MidiFileReader reader;
    reader.source = &file;
    // A row that cannot be read says so by its time and size; painting raises no box.
    MessageQuietScope quiet;
    if (reader.Read(&info, kReadFlagHeaderOnly)) {
      info.fileSize = file.size;
    } else {
      info.length = 0;
      info.fileSize = 0;
    }
    file.Close();
  }
  entry.index = row;
  // Rounds up to whole seconds: at a rate of 44100, a length of 441000 gives 10 and 441001 gives
  // 11. The sum is made in 64 bits so that a long song cannot overflow it.
  entry.seconds = info.rate ? int((uint64_t(info.length) + info.rate - 1) / info.rate) : 0;
  entry.size = info.fileSize;
  entry.path = path;
  // Ends the title whatever the reader left in the last byte, since it is used as a C string next.
  title[sizeof title - 1] = '\0';
  entry.title = title[0] ? DecodeForDisplay(title) : " - " + DecodeForDisplay(NameWithoutExtension(path));
  return entry;
}

void CPlayListBar::OnGetDisplayInfo(LVITEM& item) {
  if (!(item.mask & LVIF_TEXT) || item.iItem < 0 || item.iItem >= ItemCount()) return;
  const RowCacheEntry& entry = Row(item.iItem);
  char text[32];
  switch (item.iSubItem) {
    case 0:
      std::snprintf(text, sizeof text, "%04d", entry.index + 1);
      CopyText(item, text);
      return;
    case 1:
      CopyText(item, entry.title);
      return;
    case 2:
      // Minutes are not carried into hours: 125 s shows as 02:05 and 3725 s as 62:05.
      std::snprintf(text, sizeof text, "%02d:%02d", entry.seconds / 60, entry.seconds % 60);
      CopyText(item, text);
      return;
    case 3:
      // Rounds up, so 1025 bytes show as 2KB and only an empty or unread file shows as 0KB.
      std::snprintf(text, sizeof text, "%dKB", int((uint64_t(entry.size) + 1023) / 1024));
      CopyText(item, text);
      return;
    case 4:
      CopyText(item, entry.path);
      return;
    default:
      return;
  }
}

void CPlayListBar::OnCacheHint(int from, int to) {
  if (from < 0) return;
  // At most five files per hint, so scrolling through a long list stays quick.
  const int last = std::min({to, from + 4, ItemCount() - 1});
  for (int row = from; row <= last; ++row) Row(row);
}

void CPlayListBar::OnItemChanged(const NMLISTVIEW& change) {
  // Stopping and starting the player can lead back here through a changed selection; such nested
  // notices are ignored.
  if (reentry_) return;
  if (change.iItem < 0 || !(change.uNewState & LVIS_SELECTED) || change.iItem == selectedRow_) return;
  ++reentry_;
  const bool wasPlaying = Engine.PlayerThread.load() != nullptr;
  // The player is stopped before the position and the current song change beneath it.
  if (wasPlaying) theApp.OnStop();
  selectedRow_ = change.iItem;
  Engine.PositionSeconds = 0;
  Engine.PlayList.current = change.iItem;
  theApp.RefreshTitle();
  if (CMainFrame* frame = theApp.MainFrame()) frame->m_wndPanelBar.RedrawAll();
  if (wasPlaying) {
    // The chosen row plays from its start, also in random order.
    theApp.m_resumeRequest = 1;
    theApp.m_resumePosition = 0;
    theApp.OnPlay();
    // Taken back at once, so the request holds for this one start only.
    theApp.m_resumeRequest = 0;
  }
  --reentry_;
}

void CPlayListBar::OnWindowPositionChanged() {
  CMainFrame* frame = theApp.MainFrame();
  if (!frame || !frame->IsWindowVisible()) return;
  const bool visible = IsVisible(), floating = IsFloating();
  // Plain moves and resizes end here. The new state is stored before FitWindowToBars, whose own
  // moves may send this message again and must find nothing changed.
  if (visible == lastVisible_ && floating == lastFloating_) return;
  lastVisible_ = visible;
  lastFloating_ = floating;
  frame->FitWindowToBars();
  if (visible && ItemCount() > 0 && selectedRow_ >= 0)
    if (CListCtrl* list = List()) list->EnsureVisible(selectedRow_, false);
}

LRESULT CPlayListBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!header || header->idFrom != IDC_PLAYLIST) break;
      if (header->code == LVN_GETDISPINFO) {
        OnGetDisplayInfo(reinterpret_cast<NMLVDISPINFO*>(lParam)->item);
        return 0;
      }
      if (header->code == LVN_ODCACHEHINT) {
        const auto* hint = reinterpret_cast<NMLVCACHEHINT*>(lParam);
        OnCacheHint(hint->iFrom, hint->iTo);
        return 0;
      }
      if (header->code == LVN_ITEMCHANGED) {
        OnItemChanged(*reinterpret_cast<NMLISTVIEW*>(lParam));
        return 0;
      }
      break;
    }
    case WM_WINDOWPOSCHANGED: {
      // The base class goes first, so that the bar's visible and floating state is up to date when
      // it is compared.
      const LRESULT result = CDialogBar::HandleMessage(message, wParam, lParam);
      OnWindowPositionChanged();
      return result;
    }
    case WM_SIZE: {
      const LRESULT result = CDialogBar::HandleMessage(message, wParam, lParam);
      ApplyControlMargins(this, kListIds, &listMargin_, kListAnchors, 1);
      return result;
    }
    default:
      break;
  }
  return CDialogBar::HandleMessage(message, wParam, lParam);
}
