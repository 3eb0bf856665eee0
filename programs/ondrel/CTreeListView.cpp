// The MIDI file list.
#include "programs/ondrel/CTreeListView.h"

#include <cstdlib>
#include <cstring>

#include "engine/play/player.h"
#include "programs/common/window_menu.h"
#include "programs/ondrel/CFileListView.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"

// Keeps the song files as children of a single root and reads whichever one is selected. The tree
// holds the order, and paths_ maps each file's item to its path, so items are added and removed
// through InsertFile, DeleteFileItem and Reset to keep the two in step. A selection change stops
// the player, reads the song without playing it, takes a snapshot of the banks it marked and shows
// that in the tone list. Other code moves the selection through the kMoveSelection message.
// Selecting an item in code therefore has the same effects as a click.
IMPLEMENT_DYNCREATE(CTreeListView, CTreeView)

namespace {

constexpr UINT kBankBitmap = 132;
constexpr COLORREF kMaskColour = RGB(0, 128, 128);
// Positions in the same picture strip the bank tree uses, where 2 and 3 are its bank pictures.
enum Picture { kClosedRoot = 0, kOpenRoot = 1, kFile = 4, kSelectedFile = 5 };
constexpr char kRootText[] = "ﾌｧｲﾙ一覧";
constexpr int kReadWithoutPlaying = 1;


// Null comes back both for a null name and when memory runs out, so a caller that cares must look
// at the original name too.
char* CopyName(const char* name) {
  if (!name) return nullptr;
  const size_t n = std::strlen(name) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, name, n);
  return copy;
}

// The snapshot's copy of a bank: its own names, the needed marks and no instrument.
BankEntry* CopyBank(const BankEntry* live) {
  auto* copy = static_cast<BankEntry*>(std::calloc(128, sizeof(BankEntry)));
  if (!copy) return nullptr;
  for (int i = 0; i < 128; ++i) {
    // This brings the live bank's name pointer along, which must be replaced at once: FreeBank
    // frees the names of a copy, and the live ones belong to the engine.
    copy[i] = live[i];
    copy[i].patchName = CopyName(live[i].patchName);
    copy[i].instrument = live[i].instrument == INSTRUMENT_TO_LOAD ? INSTRUMENT_TO_LOAD : nullptr;
  }
  return copy;
}

// Clears the caller's pointer, so freeing twice is harmless. The instrument fields need no
// freeing, being either null or the mark.
void FreeBank(BankEntry*& bank) {
  if (!bank) return;
  for (int i = 0; i < 128; ++i) std::free(bank[i].patchName);
  std::free(bank);
  bank = nullptr;
}

}  // namespace

CTreeListView::~CTreeListView() {
  FreeSnapshot();
  FreeShuffle();
}

COndrelDoc* CTreeListView::Document() { return dynamic_cast<COndrelDoc*>(GetDocument()); }

int CTreeListView::OnCreate(LPARAM lParam) {
  ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
  if (CTreeView::HandleMessage(WM_CREATE, 0, lParam) == -1) return -1;
  if (images_.Create(kBankBitmap, 16, 1, kMaskColour)) GetTreeCtrl().SetImageList(&images_, TVSIL_NORMAL);
  drag_.onDrop = [this](HTREEITEM dragged, HTREEITEM target) { OnDrop(dragged, target); };
  Reset();
  if (COndrelDoc* doc = Document()) doc->m_pMidiList = this;
  return 0;
}

// ---- items ------------------------------------------------------------------------------------
void CTreeListView::Reset() {
  CTreeCtrl& tree = GetTreeCtrl();
  tree.SetRedraw(false);
  // If a file was selected, this runs OnSelChanged for the root, which stops the player and frees
  // the snapshot while the tree is still whole.
  tree.SelectItem(tree.GetRootItem());
  tree.DeleteAllItems();
  // The old handles mean nothing now, and a new item might be given the same value as one of them.
  paths_.clear();
  tree.InsertItem(kRootText, kClosedRoot, kClosedRoot);
  tree.SetRedraw(true);
  tree.Invalidate();
  UpdateFileCounter();
}

// The root and a null item are not in paths_, so neither counts as a file.
bool CTreeListView::IsFile(HTREEITEM item) const { return item && paths_.count(item) != 0; }

std::string CTreeListView::PathOf(HTREEITEM item) const {
  const auto found = paths_.find(item);
  return found == paths_.end() ? std::string() : found->second;
}

// after may be an item, TVI_FIRST or TVI_LAST. Without a root, or when the tree refuses the item,
// the result is null and paths_ is unchanged.
HTREEITEM CTreeListView::InsertFile(const std::string& path, HTREEITEM after) {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM root = tree.GetRootItem();
  if (!root) return nullptr;
  HTREEITEM item = tree.InsertItem(path.c_str(), kFile, kSelectedFile, root, after);
  if (item) paths_[item] = path;
  return item;
}

void CTreeListView::DeleteFileItem(HTREEITEM item) {
  // Erased before the item goes, because deleting the selected item can move the selection and run
  // OnSelChanged, which consults paths_.
  paths_.erase(item);
  GetTreeCtrl().DeleteItem(item);
}

// With select set the song is read before this returns, so a caller adding several files should
// select only one.
bool CTreeListView::AddFile(const std::string& path, bool select) {
  HTREEITEM item = InsertFile(path, TVI_LAST);
  if (!item) return false;
  if (select) {
    GetTreeCtrl().SelectItem(item);
    GetTreeCtrl().EnsureVisible(item);
  }
  return true;
}

// Returns the first file's item, not just yes or no; the walks over the list start from it.
HTREEITEM CTreeListView::HasFiles() const {
  auto& tree = const_cast<CTreeListView*>(this)->GetTreeCtrl();
  HTREEITEM root = tree.GetRootItem();
  return root ? tree.GetChildItem(root) : nullptr;
}

int CTreeListView::FileCount() const { return int(paths_.size()); }

std::vector<std::string> CTreeListView::FilePaths() const {
  std::vector<std::string> paths;
  auto& tree = const_cast<CTreeListView*>(this)->GetTreeCtrl();
  for (HTREEITEM item = HasFiles(); item; item = tree.GetNextSiblingItem(item)) paths.push_back(PathOf(item));
  return paths;
}

std::string CTreeListView::GetSelectedPath(bool random) {
  CTreeCtrl& tree = GetTreeCtrl();
  if (random && shuffle_) {
    HTREEITEM item = HasFiles();
    // The table was sized by InitShuffle and the list may have shrunk since. The walk then stops
    // at the last file: index 7 in a list of five selects the fifth.
    for (int n = PickRandomIndex(shuffle_); item && n > 0; --n) {
      HTREEITEM next = tree.GetNextSiblingItem(item);
      if (!next) break;
      item = next;
    }
    if (item) tree.SelectItem(item);
  }
  return PathOf(tree.GetSelectedItem());
}

// An empty result means there is nowhere to go: no file is selected, or the end is reached without
// wrap. With wrap, going back from the first of three files selects the third, and a lone file is
// its own neighbour.
std::string CTreeListView::SelectNeighbour(bool previous, bool wrap) {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = tree.GetSelectedItem();
  if (!IsFile(item)) return std::string();
  HTREEITEM next = previous ? tree.GetPrevSiblingItem(item) : tree.GetNextSiblingItem(item);
  if (!next) {
    if (!wrap) return std::string();
    next = HasFiles();
    // There is no direct way to the last item here, so the walk from the first file ends on it.
    if (previous)
      for (HTREEITEM n = next; n; n = tree.GetNextSiblingItem(n)) next = n;
  }
  tree.SelectItem(next);
  tree.EnsureVisible(next);
  return GetSelectedPath(false);
}

void CTreeListView::InitShuffle() {
  FreeShuffle();
  const int count = FileCount();
  if (count <= 0) return;
  // One block holds the table and one byte for each file. With no files, or no memory, shuffle_
  // stays null and a random request simply returns the selected file.
  shuffle_ = static_cast<ShuffleTable*>(std::calloc(1, sizeof(ShuffleTable) + size_t(count)));
  if (shuffle_) shuffle_->count = count;
}

void CTreeListView::FreeShuffle() {
  std::free(shuffle_);
  shuffle_ = nullptr;
}

// Positions count from 1, and 0 means that no file is selected. The two values are kept even when
// there is no main frame to show them.
void CTreeListView::UpdateFileCounter() {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM selected = tree.GetSelectedItem();
  int position = 0, place = 1;
  for (HTREEITEM item = HasFiles(); item; item = tree.GetNextSiblingItem(item), ++place)
    if (item == selected) position = place;
  m_counterPosition = position;
  m_counterCount = FileCount();
  if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) frame->m_wndPanelBar.SetFileCounter(position, m_counterCount);
}

// ---- the song snapshot ------------------------------------------------------------------------
void CTreeListView::TakeSnapshot() {
  // Has to run between reading a song and releasing the live instruments, since the release takes
  // the marks that say which entries the song needs. Banks that do not exist, or could not be
  // copied, stay null.
  FreeSnapshot();
  for (int b = 0; b < 128; ++b) {
    if (const BankEntry* live = Engine.State.ToneBanks.banks[b]) toneCopies_[b] = CopyBank(live);
    if (const BankEntry* live = Engine.State.DrumSets.banks[b]) drumCopies_[b] = CopyBank(live);
  }
}

void CTreeListView::FreeSnapshot() {
  for (int b = 0; b < 128; ++b) {
    FreeBank(toneCopies_[b]);
    FreeBank(drumCopies_[b]);
  }
}

void CTreeListView::UpdateSnapshotEntry(int kind, int bank, int program, const BankEntry& plays) {
  if (bank < 0 || bank > 127 || program < 0 || program > 127) return;
  BankEntry* copy = (kind == 0 ? toneCopies_ : drumCopies_)[bank];
  if (!copy) return;
  BankEntry& entry = copy[program];
  // The mark belongs to the song and not to the new entry: plays may carry an instrument pointer
  // of the live bank, which the snapshot must not hold.
  LoadedInstrument* const mark = entry.instrument;
  // Copied before the old name is freed, so that running out of memory leaves the entry whole.
  char* name = CopyName(plays.patchName);
  if (plays.patchName && !name) return;  // no memory: the row keeps the name it had
  std::free(entry.patchName);
  entry = plays;
  entry.patchName = name;
  entry.instrument = mark;
}

void CTreeListView::ShowFilesInList() {
  COndrelDoc* doc = Document();
  CFileListView* list = doc ? doc->m_pToneList : nullptr;
  // Only while this page is the one shown.
  if (!list || !IsWindowVisible()) return;
  list->GetListCtrl().DeleteAllItems();
  list->SetKindHeaders(0);
  list->ShowSongInstruments(toneCopies_, drumCopies_);
}

// ---- selection --------------------------------------------------------------------------------
void CTreeListView::OnSelChanged(HTREEITEM item) {
  // A selection change that arrives while a song is being read only passes through the counter;
  // the outer call notices it. If B is selected while A is read, the nested call returns at once,
  // and the outer loop finds B selected after ReadSong and goes round again. A null item skips the
  // loop but still refreshes the list and the counter.
  if (m_selectionDepth++ == 0) {
    COndrelApp* app = OndrelApp();
    CTreeCtrl& tree = GetTreeCtrl();
    // A file selected while this one is read is read next.
    for (HTREEITEM d = item; d;) {
      // Asked anew on each pass, so that playing resumed for one song carries over to the song
      // that replaces it.
      const bool ran = app && app->Playing();
      if (app) app->OnStop();
      // The tree is asked again instead of trusting item, because the selection may have moved by
      // the time the player has stopped.
      d = tree.GetSelectedItem();
      if (!d) break;
      if (!IsFile(d)) {
        FreeSnapshot();
      } else {
        ReadSong(PathOf(d));
        // The newly selected song plays from the start of the play range.
        if (ran && app && app->PlayAuto) app->PlayResumed(Engine.StartSecond);
      }
      HTREEITEM now = tree.GetSelectedItem();
      d = now != d ? now : nullptr;
    }
    ShowFilesInList();
    UpdateFileCounter();
  }
  --m_selectionDepth;
}

// The play list holds just this path during the read and is emptied on both sides of it. If it
// cannot be resized the read still goes ahead, since PlayFile is given the path itself.
void CTreeListView::ReadSong(const std::string& path) {
  Engine.PlayList.Clear();
  if (Engine.PlayList.Reset(1)) Engine.PlayList.list.SetAt(0, path.c_str());
  Engine.PlayFile(path.c_str(), kReadWithoutPlaying);
  Engine.PlayList.Clear();
  if (COndrelApp* app = OndrelApp()) app->UpdateTitle(path);
  TakeSnapshot();
  // The marks and any loaded instruments leave the live banks; the snapshot keeps the marks.
  Engine.State.DrumSets.ReleaseInstruments();
  Engine.State.ToneBanks.ReleaseInstruments();
}

// The selection does not change here, so OnSelChanged and its stopping and resuming of the player
// do not take part.
void CTreeListView::ReadSelectedSongAgain() {
  HTREEITEM selected = GetTreeCtrl().GetSelectedItem();
  if (!IsFile(selected)) return;
  ReadSong(PathOf(selected));
  ShowFilesInList();
}

void CTreeListView::OnItemExpanding(const NMTREEVIEW& info) {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = info.itemNew.hItem;
  if (item != tree.GetRootItem()) return;
  int image = 0, selected = 0;
  tree.GetItemImage(item, image, selected);
  if (info.action == TVE_EXPAND && image == kClosedRoot)
    tree.SetItemImage(item, kOpenRoot, kOpenRoot);
  else if (info.action == TVE_COLLAPSE && image == kOpenRoot)
    tree.SetItemImage(item, kClosedRoot, kClosedRoot);
}

// ---- commands ---------------------------------------------------------------------------------
void CTreeListView::OnDeleteFile() {
  HTREEITEM item = GetTreeCtrl().GetSelectedItem();
  if (!IsFile(item)) return;
  COndrelApp* app = OndrelApp();
  // Read before the stop. Deleting the selected item can select another one, and OnSelChanged then
  // finds no player running, which leaves the restart to the last line here.
  const bool ran = app && app->Playing();
  if (app) app->OnStop();
  DeleteFileItem(item);
  UpdateFileCounter();
  if (ran && app->PlayAuto && HasFiles()) app->OnPlay();
}

void CTreeListView::OnDeleteAll() {
  CWnd* main = AfxGetMainWnd();
  if (MessageBox(main ? main->GetSafeHwnd() : nullptr, "ファイル一覧より全てのファイルを削除しますか？",
                 kOndrelTitle, MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return;
  Reset();
}

void CTreeListView::AddDroppedFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  CTreeCtrl& tree = GetTreeCtrl();
  tree.SetRedraw(false);
  // Only the last file is selected, so dropping three files reads one song and not three.
  for (size_t i = 0; i < paths.size(); ++i) AddFile(paths[i], i + 1 == paths.size());
  tree.SetRedraw(true);
  tree.Invalidate();
  UpdateFileCounter();
  if (COndrelApp* app = OndrelApp(); app && app->PlayAuto) app->OnPlay();
}

void CTreeListView::OnDrop(HTREEITEM dragged, HTREEITEM target) {
  CTreeCtrl& tree = GetTreeCtrl();
  if (!target || target == dragged || !IsFile(dragged)) return;
  HTREEITEM root = tree.GetRootItem();
  // The item is moved by inserting a second one and deleting the first. Dropping on a file places
  // it after that file, so A dropped on C in A, B, C gives B, C, A; dropping on the root places it
  // first.
  HTREEITEM moved = InsertFile(PathOf(dragged), target == root ? TVI_FIRST : target);
  if (!moved) return;
  // Selected before the old item is deleted; otherwise the deletion could move the selection to a
  // neighbour and read that song as well.
  tree.SelectItem(moved);
  DeleteFileItem(dragged);
  // Counted only now, because paths_ held both items during the move.
  UpdateFileCounter();
}

void CTreeListView::ContextMenu(CPoint point) { ShowWindowMenu(*this, IDR_LIST_MENU, point); }

LRESULT CTreeListView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The drag handler sees each message first, and one that it takes goes no further.
  if (drag_.HandleMessage(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_CREATE:
      return OnCreate(lParam);
    case WM_DESTROY:
      drag_.Cancel();
      GetTreeCtrl().SetImageList(nullptr, TVSIL_NORMAL);
      // The document outlives its views (a new frame may take it over).
      if (COndrelDoc* doc = Document(); doc && doc->m_pMidiList == this) doc->m_pMidiList = nullptr;
      break;
    case kMoveSelection: {
      // The path is written back into the sender's structure, so the message has to be sent and
      // not posted: the structure must live until the answer is there.
      auto* move = reinterpret_cast<SelectionMove*>(lParam);
      if (!move) return 0;
      switch (wParam) {
        case kCurrent:
        case kRandom:
          move->path = GetSelectedPath(wParam == kRandom);
          break;
        case kPrevious:
        case kNext:
          move->path = SelectNeighbour(wParam == kPrevious, move->wrap);
          break;
        case kInitShuffle:
          InitShuffle();
          break;
        case kFreeShuffle:
          FreeShuffle();
          break;
        case kTitle:
          if (COndrelApp* app = OndrelApp()) app->UpdateTitle(move->path);
          break;
        default:
          break;
      }
      return 1;
    }
    case WM_CONTEXTMENU:
      ContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_COMMAND: {
      const UINT id = CommandId(wParam);
      if (id != ID_DELETE_FILE && id != ID_DELETE_ALL && id != ID_PROPERTIES) break;
      CCmdUI* ui = CommandStateQuery(wParam, lParam);
      const bool fileSelected = IsFile(GetTreeCtrl().GetSelectedItem());
      // With a state query the command must not run; only its enabled state is set. Deleting
      // everything needs at least one file in the list, the other two need a selected file.
      if (ui) {
        ui->Enable(id == ID_DELETE_ALL ? HasFiles() != nullptr : fileSelected);
      } else if (id == ID_DELETE_FILE) {
        OnDeleteFile();
      } else if (id == ID_DELETE_ALL) {
        OnDeleteAll();
      } else if (fileSelected) {
        // Posted, so the command runs after this handler has returned.
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_FILE_INFORMATION, 0);
      }
      return 1;
    }
    case WM_REFLECT_BASE + WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Valid only for the tree's own notifications. Clicks carry no more than the header, so the
      // NM_ branches must not touch info.
      const auto& info = *reinterpret_cast<const NMTREEVIEW*>(lParam);
      if (header->code == TVN_SELCHANGED) {
        OnSelChanged(info.itemNew.hItem);
      } else if (header->code == TVN_ITEMEXPANDING) {
        OnItemExpanding(info);
      } else if (header->code == TVN_BEGINDRAG) {
        HTREEITEM item = info.itemNew.hItem;
        // Beginning a drag does not select the item by itself. The root may be selected this way
        // but is not dragged.
        if (GetTreeCtrl().GetSelectedItem() != item) GetTreeCtrl().SelectItem(item);
        if (IsFile(item)) drag_.Begin(item);
      } else if (header->code == NM_RCLICK) {
        // During a right click the tree only highlights the item under the pointer; selecting it
        // makes the menu's commands apply to that item.
        if (HTREEITEM target = GetTreeCtrl().GetDropHilightItem()) GetTreeCtrl().SelectItem(target);
      } else if (header->code == NM_DBLCLK) {
        if (IsFile(GetTreeCtrl().GetSelectedItem()))
          if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_FILE_INFORMATION, 0);
      }
      return 0;
    }
    default:
      break;
  }
  return CTreeView::HandleMessage(message, wParam, lParam);
}
