/*
 * Shows the file system as a tree of folders, patch files and their samples, and turns selections,
 * drags, renames and menu commands into work on the one open document. Folders are listed when
 * first expanded; a placeholder child marks what is still unlisted. Selecting a file or sample
 * opens its patch through OnSelChanged, so code that moves the selection for its own ends sets
 * notify_ to 0 first. Listing again deletes items: handles are checked with Live, and the open
 * file is found again by fileItemPath_. Paths are built from rawNames_, not from the labels.
 */
#include "programs/kestrim/CTreeListView.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel/volumes.h"
#include "platform/ui/clipboard.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/wave_export.h"
#include "programs/common/window_menu.h"
#include "programs/kestrim/CKestrimApp.h"
#include "programs/kestrim/CKestrimDoc.h"
#include "programs/kestrim/CKestrimView.h"
#include "programs/kestrim/CMainFrame.h"
#include "programs/kestrim/correction_commands.h"
#include "programs/kestrim/header_properties.h"
#include "programs/kestrim/resources/kestrim_ids.h"

IMPLEMENT_DYNCREATE(CTreeListView, CTreeView)

namespace {
// Indices into the image list loaded in OnCreate.
constexpr int kClosedFolder = 0, kOpenFolder = 1, kFile = 3, kSample = 4, kSelectedSample = 5, kDisk = 7,
              kRemovable = 8, kOptical = 9, kNetwork = 10;
constexpr WORD kKeyF2 = VK_F1 + 1, kKeyF5 = VK_F1 + 4;
// Gives an unlisted item a child, and so an expand button. It cannot clash with a listed name,
// since ListFolder skips names that begin with a dot.
constexpr char kPlaceholder[] = ".";
// Written by SampleLabel and parsed again by OnSelChanged, which reads the sample's index right
// after it.
constexpr char kSamplePrefix[] = "音色(";

// Ignores case, so "A.PAT" counts as well.
bool EndsWithPat(const std::string& name) {
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".pat") == 0;
}
}  // namespace

// Returns 0 or an errno value, and refuses a name that is already taken. Both names are resolved
// against one open folder handle, so they stay in the same folder even if its path changes
// meanwhile.
int RenameInFolder(const std::string& folder, const std::string& oldName, const std::string& newName) {
  // The new name must be a single path component; a slash would move the file elsewhere.
  if (newName.empty() || newName.find('/') != std::string::npos || newName == "." || newName == "..")
    return EINVAL;
  if (newName == oldName) return 0;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int result = 0;
  if (renameat2(dir, oldName.c_str(), dir, newName.c_str(), RENAME_NOREPLACE) != 0) {
    result = errno;
    struct stat from {
    }, to{};
    if (result == EEXIST && fstatat(dir, oldName.c_str(), &from, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(dir, newName.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0 && from.st_dev == to.st_dev &&
        from.st_ino == to.st_ino && strcasecmp(oldName.c_str(), newName.c_str()) == 0) {
      // The same file under another case of its name (vfat, exfat): nothing else can be
      // replaced. Two hard links of one file are two names, and one is not given up.
      result = renameat(dir, oldName.c_str(), dir, newName.c_str()) == 0 ? 0 : errno;
    } else if (result == EINVAL) {
      // File systems without the no-replace flag: a link is refused when the name is taken.
      result = linkat(dir, oldName.c_str(), dir, newName.c_str(), 0) == 0 ? 0 : errno;
      // If the old name cannot be removed, the new link is taken away again so that the file does
      // not end up with two names.
      if (result == 0 && unlinkat(dir, oldName.c_str(), 0) != 0) {
        result = errno;
        unlinkat(dir, newName.c_str(), 0);
      }
    }
  }
  close(dir);
  return result;
}

// Note 69 is class 69 % 12 = 9, "A", in octave 69 / 12 - 1 = 4: "A4". Note 0 is "C-1". The strings
// are static with one slot per note, so the returned pointers stay valid and SampleLabel can hold
// three at once. The slots fill without a lock, so calls belong on one thread.
const char* CTreeListView::NoteName(int note) {
  static const char* const kClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  static std::string names[128];
  // A frequency outside the MIDI range shows the nearest end of it rather than nothing.
  note = std::clamp(note, 0, 127);
  if (names[note].empty()) names[note] = std::string(kClasses[note % 12]) + std::to_string(note / 12 - 1);
  return names[note].c_str();
}

// Gives labels such as "音色(3) [C4:A3-G4]", with root, low and high note. The index counts from 0.
std::string CTreeListView::SampleLabel(int index, const uint8_t* record) {
  const char* root = NoteName(NoteOfFrequency(PatchSampleHeader::rootFrequency.Get(record)));
  const char* low = NoteName(NoteOfFrequency(PatchSampleHeader::lowFrequency.Get(record)));
  const char* high = NoteName(NoteOfFrequency(PatchSampleHeader::highFrequency.Get(record)));
  return std::string(kSamplePrefix) + std::to_string(index) + ") [" + root + ":" + low + "-" + high + "]";
}

CKestrimDoc* CTreeListView::Doc() const {
  return dynamic_cast<CKestrimDoc*>(const_cast<CTreeListView*>(this)->GetDocument());
}

BOOL CTreeListView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style |=
      WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS;
  return CTreeView::PreCreateWindow(cs);
}

// For items that stand for something on disk. Sample items and placeholders go straight into the
// control and have no entry in rawNames_.
HTREEITEM CTreeListView::Insert(const std::string& name, int image, HTREEITEM parent, HTREEITEM after) {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = tree.InsertItem(name.c_str(), image, image, parent, after);
  if (!item) return nullptr;
  // The names of items a re-listing deleted go now and then, so that refreshing a large
  // folder again and again does not grow the table without end.
  if (rawNames_.size() > 2 * size_t(tree.GetCount()) + 1024)
    std::erase_if(rawNames_, [&](const auto& entry) { return !tree.ItemOf(entry.first); });
  // Overwrites whatever a deleted item with the same handle may have left.
  rawNames_[item] = name;
  return item;
}

// Falls back to the label for items that were not added by Insert, such as samples.
std::string CTreeListView::RawName(HTREEITEM item) const {
  auto found = rawNames_.find(item);
  return found != rawNames_.end() ? found->second
                                  : const_cast<CTreeListView*>(this)->GetTreeCtrl().GetItemText(item);
}

// Collects names up to the root and joins them from the top. "/", "home" and "a.pat" give
// "/home/a.pat/", or "/home/a.pat" when trailing is 0. A volume's root item may hold a whole path
// such as "/media/x". The path "/" keeps its slash either way.
std::string CTreeListView::GetItemPath(HTREEITEM item, int trailing) const {
  auto& tree = const_cast<CTreeListView*>(this)->GetTreeCtrl();
  std::vector<std::string> parts;
  for (HTREEITEM at = item; at; at = tree.GetParentItem(at)) parts.push_back(RawName(at));
  std::string path;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!part->empty() && part->back() == '/') part->pop_back();
    path += *part + "/";
  }
  if (!trailing && path.size() > 1) path.pop_back();
  return path;
}

// Asks the disk on each call, so the answer can change while the item stays. A sample's path runs
// through a file and cannot be found, which is why samples do not pass as files.
HTREEITEM CTreeListView::IsFileItem(HTREEITEM item) const {
  if (!Live(item)) return nullptr;
  struct stat st {};
  if (stat(GetItemPath(item, 0).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  return item;
}

// Decided by exclusion: neither a file nor the child of one.
HTREEITEM CTreeListView::IsDirectoryItem(HTREEITEM item) const {
  if (!Live(item) || IsFileItem(item)) return nullptr;
  HTREEITEM parent = const_cast<CTreeListView*>(this)->GetTreeCtrl().GetParentItem(item);
  return parent && IsFileItem(parent) ? nullptr : item;
}

// A placeholder below a patch file passes too, so OnSelChanged checks the label's prefix before it
// uses the index.
bool CTreeListView::IsSampleItem(HTREEITEM item) const {
  if (!Live(item) || IsFileItem(item)) return false;
  return IsFileItem(const_cast<CTreeListView*>(this)->GetTreeCtrl().GetParentItem(item)) != nullptr;
}

// Looks the handle up in the control instead of using it directly, because a listing may have
// deleted the item since the caller stored it.
HTREEITEM CTreeListView::Live(PatchTreeItem item) const {
  auto handle = static_cast<HTREEITEM>(const_cast<void*>(item));
  return handle && const_cast<CTreeListView*>(this)->GetTreeCtrl().ItemOf(handle) ? handle : nullptr;
}

void CTreeListView::DeleteChildren(HTREEITEM item) {
  CTreeCtrl& tree = GetTreeCtrl();
  // Redrawing is off during the loop so that a large folder is not painted once per deleted item.
  GetTreeCtrl().SetRedraw(false);
  while (HTREEITEM child = tree.GetChildItem(item)) tree.DeleteItem(child);
  GetTreeCtrl().SetRedraw(true);
  Invalidate();
}

// Expects a path that ends in a slash, also for a patch file, whose slash is cut off again before
// use.
void CTreeListView::ListFolder(HTREEITEM item, const std::string& path) {
  CTreeCtrl& tree = GetTreeCtrl();
  struct stat st {};
  // A folder named like a patch lists as a folder; only a file opens as a patch.
  if (EndsWithPat(path.substr(0, path.size() - 1)) &&
      stat(path.substr(0, path.size() - 1).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (OpenPatch(path.substr(0, path.size() - 1), nullptr)) {
      RefreshFileItem(item, 1);
    } else {
      // The open failed: the item closes and gets its placeholder back, so that the next expansion
      // tries again.
      tree.Expand(item, TVE_COLLAPSE);
      tree.InsertItem(kPlaceholder, kFile, kFile, item);
    }
    return;
  }
  DIR* dir = opendir(path.c_str());
  // An unreadable folder simply stays empty.
  if (!dir) return;
  std::vector<std::string> folders, files;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Dot folders are the system's and programs' own, not patch sets.
    if (name.empty() || name[0] == '.') continue;
    // stat follows symbolic links, so a link to a folder is listed as a folder; a dangling link is
    // skipped.
    if (stat((path + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      folders.push_back(name);
    else if (S_ISREG(st.st_mode) && EndsWithPat(name))
      files.push_back(name);
  }
  closedir(dir);
  // Sorted once, folders and files among each other as the control sorts its items; a
  // large folder inserted item by item in sorted places would compare every pair.
  struct Entry {
    const std::string* name;
    int image;
  };
  // The entries point into folders and files, which must not change from here on.
  std::vector<Entry> entries;
  entries.reserve(folders.size() + files.size());
  for (const auto& name : folders) entries.push_back({&name, kClosedFolder});
  for (const auto& name : files) entries.push_back({&name, kFile});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return CompareTreeLabels(a.name->c_str(), b.name->c_str()) < 0;
  });
  GetTreeCtrl().SetRedraw(false);
  // The children get their placeholders unseen, so even an empty folder shows a button until it is
  // first expanded.
  for (const Entry& entry : entries)
    if (HTREEITEM child = Insert(*entry.name, entry.image, item, TVI_LAST))
      tree.InsertItem(kPlaceholder, entry.image, entry.image, child);
  GetTreeCtrl().SetRedraw(true);
  Invalidate();
}

// Comes before the control expands or collapses the item, so children added here appear in the
// same step.
void CTreeListView::OnItemExpanding(const NMTREEVIEW& info) {
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = info.itemNew.hItem;
  if (!IsFileItem(item)) {
    int image = 0, selected = 0;
    tree.GetItemImage(item, image, selected);
    // Only the two folder pictures are exchanged; drives keep theirs. A toggle carries both action
    // bits and is treated as an expansion.
    if ((info.action & TVE_EXPAND) && image == kClosedFolder)
      tree.SetItemImage(item, kOpenFolder, kOpenFolder);
    if ((info.action & TVE_COLLAPSE) && !(info.action & TVE_EXPAND) && image == kOpenFolder)
      tree.SetItemImage(item, kClosedFolder, kClosedFolder);
  }
  HTREEITEM child = tree.GetChildItem(item);
  // The placeholder means the item was not listed yet. Once it is gone, later expansions reuse the
  // children.
  if (child && tree.GetItemText(child) == kPlaceholder) {
    tree.DeleteItem(child);
    ListFolder(item, GetItemPath(item, 1));
  }
}

// Rebuilds the sample items below a patch. With keep set they come from the open document's image,
// so the item must be that document's file. With keep 0 the item closes and goes back to a
// placeholder, to be listed anew later.
void CTreeListView::RefreshFileItem(HTREEITEM item, int keep) {
  CTreeCtrl& tree = GetTreeCtrl();
  // A sample item is accepted as well and stands for its file.
  if (!IsFileItem(item)) item = IsFileItem(tree.GetParentItem(Live(item)));
  CKestrimDoc* doc = Doc();
  if (!item || !doc) return;
  // Deleting and selecting below must not reach OnSelChanged. The method ends with notify_ at 1
  // whatever it was before, so a caller that needs it off must set it again.
  notify_ = 0;
  // Taken before the items go, to restore the selection afterwards.
  const int selected = doc->SelectedSample();
  if (!keep) tree.Expand(item, TVE_COLLAPSE);
  DeleteChildren(item);
  GetTreeCtrl().SetRedraw(false);
  const PatchImage& image = doc->Image();
  if (keep && image.bytes) {
    for (uint32_t i = 0; i < image.SampleCount(); ++i) {
      const uint8_t* record = image.SampleHeader(i);
      if (!record) break;
      tree.InsertItem(SampleLabel(int(i), record).c_str(), kSample, kSelectedSample, item, TVI_LAST);
    }
    if (selected >= 0) {
      doc->SelectSample(selected);
      HTREEITEM child = tree.GetChildItem(item);
      // The samples were inserted in order, so the child at position n is sample n.
      for (int i = 0; child && i < selected; ++i) child = tree.GetNextSiblingItem(child);
      tree.SelectItem(child);
    }
    // Kept so that the open file's item can be found again after a listing has replaced it.
    fileItemPath_ = GetItemPath(item, 0);
  } else if (!keep) {
    tree.InsertItem(kPlaceholder, kFile, kFile, item);
  }
  GetTreeCtrl().SetRedraw(true);
  Invalidate();
  notify_ = 1;
}

// Returns the document only if path is open in it afterwards, otherwise null. returnTo is the item
// selected again when the user cancels the question about unsaved changes; null means the current
// file item.
CKestrimDoc* CTreeListView::OpenPatch(const std::string& path, HTREEITEM returnTo) {
  CKestrimDoc* doc = Doc();
  if (!doc) return nullptr;
  if (doc->IsModified()) {
    if (!doc->SaveModified()) {
      notify_ = 0;
      GetTreeCtrl().SelectItem(returnTo ? returnTo : Live(CurrentFileItem()));
      notify_ = 1;
      return nullptr;
    }
    // Still modified after SaveModified returned true: the changes were given up. The flag is
    // cleared and the old file's samples are dropped from the tree, as they may show the discarded
    // state.
    if (doc->IsModified()) {
      doc->SetModifiedFlag(false);
      RefreshFileItem(ItemOfPath(fileItemPath_), 0);
    }
  }
  // Already open, so it is not loaded a second time.
  if (doc->GetPathName() == path && doc->Image().bytes) return doc;
  // The open walks the tree to the file and selects it; that selection must not open again.
  const int notify = notify_;
  notify_ = 0;
  const BOOL opened = theApp.OpenDocumentFile(path.c_str());
  notify_ = notify;
  return opened && doc->GetPathName() == path ? doc : nullptr;
}

HTREEITEM CTreeListView::FindItemByText(HTREEITEM item, const std::string& text) const {
  auto& tree = const_cast<CTreeListView*>(this)->GetTreeCtrl();
  if (!item) return nullptr;
  if (HTREEITEM found = FindItemByText(tree.GetChildItem(item), text)) return found;
  for (HTREEITEM at = item; at; at = tree.GetNextSiblingItem(at))
    if (tree.GetItemText(at) == text) return at;
  return nullptr;
}

// Index -1 stands for no single sample.
void CTreeListView::ShowWholePatch() {
  CKestrimDoc* doc = Doc();
  if (!doc) return;
  doc->SelectSample(-1);
  auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  if (frame && frame->m_pWaveView) {
    frame->m_pWaveView->SetScrollSizes(MM_TEXT, CSize(0, 0));
    frame->m_pWaveView->Refresh();
  }
}

// Opens what the user selected. A file that is not open yet is loaded; a sample first loads its
// file if necessary and is then shown in the wave view at a comparable zoom. Anything else,
// including a file already open, ends in ShowWholePatch.
void CTreeListView::OnSelChanged(const NMTREEVIEW& info) {
  if (notify_ != 1) return;
  CKestrimDoc* doc = Doc();
  if (!doc) return;
  HTREEITEM item = info.itemNew.hItem, old = info.itemOld.hItem;
  auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  CKestrimView* view = frame ? frame->m_pWaveView : nullptr;
  if (IsFileItem(item)) {
    const std::string path = GetItemPath(item, 0);
    if (!doc->Image().bytes || doc->GetPathName() != path) {
      OpenPatch(path, old);
      return;
    }
  } else if (IsSampleItem(item)) {
    const std::string path = GetItemPath(GetTreeCtrl().GetParentItem(item), 0);
    bool opened = false;
    int oldRate = 0, vScroll = -1;
    const auto rateOf = [&](int index) {
      const uint8_t* record =
          doc->Image().bytes ? doc->Image().SampleHeader(uint32_t(std::max(index, 0))) : nullptr;
      return record ? int(PatchSampleHeader::sampleRate.Get(record)) : 0;
    };
    if (!doc->Image().bytes || doc->GetPathName() != path) {
      // Read before OpenPatch, which replaces the image that the old rate comes from.
      oldRate = rateOf(doc->SelectedSample());
      if (view) vScroll = view->GetScrollPosition().y;
      if (!OpenPatch(path, old)) return;
      opened = true;
    }
    const std::string text = GetTreeCtrl().GetItemText(item);
    if (text.rfind(kSamplePrefix, 0) == 0) {
      // atoi stops at the closing bracket: "音色(3) [..." gives 3.
      const int k = atoi(text.c_str() + strlen(kSamplePrefix));
      if (doc->ValidatePatch(k + 1)) {
        const int previous = doc->SelectedSample();
        // Within one patch the old rate is that of the sample shown until now. It has to be read
        // before SelectSample changes the index.
        if (!opened) oldRate = previous >= 0 ? rateOf(previous) : 0;
        doc->SelectSample(k);
        if (view) {
          view->SetSelection(WaveSelection{});
          // The zoom keeps its share of the maximum, rounded to the nearest: 4 of 8 with a new
          // maximum of 20 gives (20 * 4 + 4) / 8 = 10. Without the loop display the old maximum is
          // first scaled by the rates: from 22050 to 44100 Hz, 8 becomes 16, and the zoom is (80 +
          // 8) / 16 = 5.
          const int zoomOld = std::max(view->xZoomMax, 1), z = view->xZoom, y = view->yZoom;
          // Must follow SelectSample, as it is the maximum of the new sample.
          const int zoomNew = view->MaxZoomX();
          const int newRate = rateOf(k);
          // The old zoom maximum, the rates and the zoom may be 0 for an empty or odd sample.
          if (view->LoopDisplay()) {
            view->SetZoom(std::max(1, (zoomNew * z + zoomOld / 2) / zoomOld), y, false);
            if (vScroll >= 0) view->ScrollToPosition(CPoint(view->GetScrollPosition().x, vScroll));
            view->Refresh();
          } else if (view->secondsPerView != 0 && oldRate > 0 && newRate > 0) {
            const int m = std::max(1, int(int64_t(newRate) * zoomOld / oldRate));
            view->SetZoom(std::max(1, (zoomNew * z + m / 2) / m), y, false);
            if (vScroll >= 0) view->ScrollToPosition(CPoint(view->GetScrollPosition().x, vScroll));
            view->Refresh();
          } else {
            view->SetZoom(1, 1, true);
          }
        }
        doc->ShowSampleInfo();
        return;
      }
    }
    // The patch was opened just now, but the item named no usable sample; the view stays as the
    // opening left it.
    if (opened) return;
  }
  ShowWholePatch();
}

// F5 on a file or sample rebuilds the samples from the document in memory; a folder is read from
// the disk again.
void CTreeListView::RefreshItem(HTREEITEM item) {
  if (!Live(item)) return;
  if (IsFileItem(item) || IsSampleItem(item)) {
    RefreshFileItem(item, 1);
    return;
  }
  CTreeCtrl& tree = GetTreeCtrl();
  DeleteChildren(item);
  ListFolder(item, GetItemPath(item, 1));
  tree.Expand(item, TVE_EXPAND);
}

// Compares the kept names exactly, including case.
HTREEITEM CTreeListView::ChildNamed(HTREEITEM parent, const std::string& name) const {
  auto& tree = const_cast<CTreeListView*>(this)->GetTreeCtrl();
  HTREEITEM child = tree.GetChildItem(parent);
  while (child && RawName(child) != name) child = tree.GetNextSiblingItem(child);
  return child;
}

// Walks from the first root, one path part at a time: "/a/b.pat" looks for "a", then "b.pat". It
// does not expand anything, so a path through an unlisted folder gives null.
HTREEITEM CTreeListView::ItemOfPath(const std::string& path) {
  if (path.empty()) return nullptr;
  std::string rest = path.substr(1);
  HTREEITEM item = GetTreeCtrl().GetRootItem();
  while (item && !rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string part = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    item = ChildNamed(item, part);
  }
  return item;
}

void CTreeListView::ShowContextMenu(CPoint screen) { ShowWindowMenu(*this, kestrim::IDR_TREE_MENU, screen); }

// The system's list of the mounts this process sees; OnCreate reads it through this member.
std::string CTreeListView::mountTable = "/proc/self/mounts";

int CTreeListView::DriveImage(uint32_t driveType) {
  switch (driveType) {
    case DRIVE_REMOVABLE:
      return kRemovable;
    case DRIVE_FIXED:
      return kDisk;
    case DRIVE_CDROM:
      return kOptical;
    case DRIVE_REMOTE:
      return kNetwork;
    // Other kinds get the folder picture and therefore also switch between open and closed when
    // expanded.
    default:
      return kClosedFolder;
  }
}

int CTreeListView::OnCreate(LPARAM lParam) {
  // The base class comes first, since everything below needs the finished control.
  if (CTreeView::HandleMessage(WM_CREATE, 0, lParam) == -1) return -1;
  CTreeCtrl& tree = GetTreeCtrl();
  images_ = std::make_unique<CImageList>();
  if (images_->Create(kestrim::IDB_TAB_IMAGES, 16, 0, 0x808000)) tree.SetImageList(images_.get());
  HTREEITEM root = Insert("/", kDisk, TVI_ROOT);
  tree.InsertItem(kPlaceholder, kDisk, kDisk, root);
  // Sticks, discs and shares are reached at once; they are below "/" as well.
  for (const MountedVolume& volume : MountedVolumes(mountTable.c_str())) {
    const int image = DriveImage(volume.driveType);
    if (HTREEITEM drive = Insert(volume.root, image, TVI_ROOT))
      tree.InsertItem(kPlaceholder, image, image, drive);
  }
  // The start shows where the user is: every folder down to the current one expanded.
  char cwd[4096];
  HTREEITEM at = root;
  if (getcwd(cwd, sizeof cwd)) {
    // Skips the leading slash, which the root item already stands for.
    std::string rest = cwd + 1;
    while (at && !rest.empty()) {
      // Expanding lists the children through OnItemExpanding, so it has to come before the search
      // for the next part. A hidden folder is not listed: for "/home/.x/y" the walk stops at
      // "/home".
      tree.Expand(at, TVE_EXPAND);
      const size_t slash = rest.find('/');
      const std::string part = rest.substr(0, slash);
      rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
      HTREEITEM child = ChildNamed(at, part);
      if (!child) break;
      at = child;
    }
  }
  tree.Expand(at, TVE_EXPAND);
  tree.SelectItem(at);
  // From here on a selection opens patches; the one just made belongs to the start.
  notify_ = 1;
  return 0;
}

// Starts a drag for a patch file or a sample; folders cannot be dragged. The dragged item is
// selected first, so that the document holds its patch by the time the item is dropped.
void CTreeListView::OnBeginDrag(const NMTREEVIEW& info) {
  CKestrimDoc* doc = Doc();
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM dragged = info.itemNew.hItem, selected = tree.GetSelectedItem();
  HTREEITEM file = IsFileItem(dragged)     ? dragged
                   : IsSampleItem(dragged) ? tree.GetParentItem(dragged)
                                           : nullptr;
  if (!doc || !file) return;
  // The file that the selection belongs to, whether a file or one of its samples is selected.
  HTREEITEM current = IsFileItem(selected) ? selected : tree.GetParentItem(selected);
  if (file == current || !doc->IsModified()) {
    if (selected != dragged) tree.SelectItem(dragged);
    // Remembered now, because selecting the drop target later changes the document's sample.
    dragSample_ = doc->SelectedSample();
    fileDrag_ = file == dragged;
    drag_.Begin(dragged);
    return;
  }
  // The dragged item is in another file and the open one has changes. The question is settled and
  // the item selected, but no drag begins; the user drags again.
  if (!doc->SaveModified()) return;
  if (doc->IsModified()) {
    doc->SetModifiedFlag(false);
    RefreshFileItem(selected, 0);
  }
  if (Live(dragged) && tree.GetSelectedItem() != dragged) tree.SelectItem(dragged);
}

// Copies by way of a temporary file in the target folder, so the target's name refers to a whole
// file at any time. folder must end in a slash. Returns 0 or an errno value.
int CTreeListView::CopyFileInto(const std::string& source, const std::string& folder, const std::string& name,
                                bool replace) {
  const std::string target = folder + name;
  struct stat from {
  }, to{};
  if (stat(source.c_str(), &from) != 0) return errno;
  // The file onto itself would be emptied by the copy.
  if (stat(target.c_str(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) return EEXIST;
  std::vector<uint8_t> bytes(size_t(from.st_size));
  {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    size_t at = 0;
    // read may deliver less than asked for, hence the loop. A file that became shorter since stat
    // ends it early and counts as an error.
    for (ssize_t n; at < bytes.size() && (n = read(in, bytes.data() + at, bytes.size() - at)) > 0;)
      at += size_t(n);
    close(in);
    if (at != bytes.size()) return EIO;
  }
  // Lying in the same folder, it can take the final name by a rename. The leading dot keeps it out
  // of the tree's listing.
  std::string temporary = folder + ".kestrim-copy-XXXXXX";
  const int fd = MakeTemporaryFile(temporary, 0644);
  if (fd < 0) return errno;
  int result = 0;
  for (size_t at = 0; at < bytes.size() && !result;) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0)
      result = n < 0 ? errno : EIO;
    else
      at += size_t(n);
  }
  // Closing may be the first to report a failed write, so its result counts, unless an earlier
  // error is already held.
  if (close(fd) != 0 && !result) result = errno;
  // Without leave to replace, a file that took the name since the caller looked makes the rename
  // fail instead of being overwritten.
  if (!result) {
    if (replace)
      result = rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    else
      result =
          renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  }
  if (result) unlink(temporary.c_str());
  return result;
}

// There are three cases: a sample on a file is appended to that patch, a file on a folder is
// copied there, and a sample on a folder becomes a new patch. Both handles are checked, since
// items can vanish during the drag.
void CTreeListView::OnDrop(HTREEITEM dragged, HTREEITEM target) {
  CKestrimDoc* doc = Doc();
  CTreeCtrl& tree = GetTreeCtrl();
  if (!doc || !Live(dragged) || !Live(target)) return;
  if (IsFileItem(target) && !fileDrag_) {
    // Copied before the target is selected, because that selection opens the target's patch in
    // place of this one. The copy belongs to this method and is freed here after use.
    uint8_t* copy = doc->CopySample(dragSample_);
    if (!copy) return;
    tree.SelectItem(target);
    // Goes on only if the target really opened; the user may have cancelled or the load failed.
    if (doc->GetPathName() == GetItemPath(target, 0)) {
      doc->SaveUndo();
      doc->AppendSample(copy, false);
      RefreshFileItem(target, 1);
    }
    free(copy);
  } else if (IsDirectoryItem(target) && fileDrag_) {
    const std::string source = GetItemPath(dragged, 0), name = RawName(dragged);
    const std::string folder = GetItemPath(target, 1);
    // The copy takes the file from the disk: unsaved changes are saved first, or given up
    // only on the user's word.
    if (doc->GetPathName() == source && doc->IsModified() && !doc->SaveModified()) return;
    struct stat st {};
    // The answer also becomes the replace argument, so overwriting needs both an existing file and
    // the user's yes.
    const bool exists = stat((folder + name).c_str(), &st) == 0;
    if (exists && AfxMessageBox((name + " と同名のファイルが存在します。上書きしますか？").c_str(),
                                MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    if (const int error = CopyFileInto(source, folder, name, exists)) {
      AfxMessageBox((folder + name + ": " + strerror(error)).c_str(), MB_OK | MB_ICONWARNING);
      return;
    }
    AddNewFileItem(target, name);
  } else if (IsDirectoryItem(target) && !fileDrag_) {
    // Taken before the new file replaces the image; saving first leaves the image as it is.
    uint8_t* copy = doc->CopySample(dragSample_);
    if (!copy) return;
    FillPatch(
        target, [&] { return doc->AppendSample(copy, false); }, "新しいファイルを作成することが出来ません");
    free(copy);
  }
}

// Lists the folder again and opens the file called name by selecting it. Unsaved changes must be
// settled before the call, since the modified flag is dropped here.
void CTreeListView::AddNewFileItem(HTREEITEM folder, const std::string& name) {
  CKestrimDoc* doc = Doc();
  CTreeCtrl& tree = GetTreeCtrl();
  if (!doc || !Live(folder)) return;
  // The re-listing deletes the items below the folder; a selection among them would move to
  // a neighbour and open it.
  notify_ = 0;
  tree.SelectItem(folder);
  notify_ = 1;
  ConvertItem(folder, true);
  HTREEITEM item = ChildNamed(folder, name);
  if (!item) return;
  // Without a path the document matches no file, so the selection below loads the file even if the
  // same path was open before, as after an overwriting copy.
  doc->ClearPathName();
  doc->SetModifiedFlag(false);
  tree.SelectItem(item);
}

// Creates an empty patch under an unused name and opens it. Returns 1 with the new file open and
// selected, otherwise 0.
int CTreeListView::NewPatchInFolder(HTREEITEM folder) {
  CKestrimDoc* doc = Doc();
  if (!doc || !IsDirectoryItem(folder)) return 0;
  const std::string path = GetItemPath(folder, 1);
  const std::string name = MakeUniquePatchName(path);
  std::string written;
  // The writer never replaces a file and leaves nothing behind when it fails.
  if (name.empty() || !doc->WriteEmptyPatch(path + name, &written)) return 0;
  // Device and inode identify the file just written, for the check before it may be deleted below.
  struct stat made {};
  stat(written.c_str(), &made);
  const std::string oldPath = doc->GetPathName();
  // What follows the folder's path is the bare name that ChildNamed looks for.
  AddNewFileItem(folder, written.substr(path.size()));
  if (doc->GetPathName() != written || !doc->Image().bytes) {
    // It did not open: the new file goes again (only it, should another have taken its
    // place meanwhile), and the patch still open keeps its name.
    struct stat now {};
    if (stat(written.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
      unlink(written.c_str());
    if (doc->GetPathName().empty() && !oldPath.empty()) doc->SetPathName(oldPath.c_str(), false);
    ConvertItem(folder, true);
    return 0;
  }
  doc->SetModifiedFlag(true);
  return 1;
}

// Runs fill on a patch: on the open one, or, if item is a folder, on a new file made there first.
// A new file is saved as soon as it is filled and deleted again when fill fails. fill returns
// nonzero on success.
void CTreeListView::FillPatch(HTREEITEM item, const std::function<int()>& fill, const std::string& failure) {
  CKestrimDoc* doc = Doc();
  CTreeCtrl& tree = GetTreeCtrl();
  // Decided once at the start, because the steps below list and select items anew.
  const bool newFile = IsDirectoryItem(item) != nullptr;
  if (newFile) {
    if (!doc->SaveIfModified()) return;
    if (!NewPatchInFolder(item)) {
      doc->WarningBox("新しいファイルを作成することが出来ません");
      return;
    }
    // The stored undo state belongs to the patch that was open before.
    doc->ClearUndo();
  } else {
    doc->SaveUndo();
  }
  if (fill()) {
    // The selection is used, not item: for a new file it has moved from the folder to the file.
    RefreshFileItem(tree.GetSelectedItem(), 1);
    if (newFile) doc->OnSaveDocument(doc->GetPathName().c_str());
    return;
  }
  doc->WarningBox(failure);
  if (HTREEITEM file = newFile ? IsFileItem(tree.GetSelectedItem()) : nullptr) DeleteFileItem(file);
  // The state saved above is dropped, as nothing was added that could be undone.
  doc->ClearUndo();
}

// A nonzero result refuses the edit, so only patch files can be renamed, not folders, drives or
// samples.
LRESULT CTreeListView::OnBeginLabelEdit(const NMTVDISPINFO& info) {
  if (!IsFileItem(info.item.hItem)) return 1;
  if (CEdit* edit = GetTreeCtrl().GetEditControl()) edit->LimitText(260);
  return 0;
}

void CTreeListView::OnEndLabelEdit(const NMTVDISPINFO& info) {
  HTREEITEM item = info.item.hItem;
  // The text is null when the user cancelled the edit.
  if (!info.item.pszText || !IsFileItem(item)) return;
  const std::string name = info.item.pszText;
  // Under a name without ".pat" the file would disappear from the listing, so such an edit is
  // ignored.
  if (!EndsWithPat(name)) return;
  const std::string oldPath = GetItemPath(item, 0);
  const std::string folder = oldPath.substr(0, oldPath.rfind('/') + 1);
  const std::string oldName = RawName(item);
  // The disk is changed first; the label and the kept names follow only when that worked.
  if (const int error = RenameInFolder(folder, oldName, name)) {
    // The label keeps the file's real name.
    AfxMessageBox((name + ": " + strerror(error)).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  GetTreeCtrl().SetItemText(item, name.c_str());
  // GetItemPath uses this entry, so it has to change together with the label.
  rawNames_[item] = name;
  const std::string newPath = folder + name;
  if (fileItemPath_ == oldPath) fileItemPath_ = newPath;
  // The open patch goes on saving under the name the user gave it.
  if (CKestrimDoc* doc = Doc(); doc && doc->GetPathName() == oldPath)
    doc->SetPathName(newPath.c_str(), false);
}

namespace {
using namespace kestrim;
enum : UINT {
  ID_CUT = ID_EDIT_CUT,
  ID_COPY = ID_EDIT_COPY,
  ID_PASTE = ID_EDIT_PASTE,
  ID_DELETE = ID_EDIT_CLEAR
};
constexpr char kWaveFilter[] = "WAVE ファイル (*.wav)|*.wav|すべてのファイル (*.*)|*.*||";
}  // namespace

// Answers both for the menu's state and for OnCmdMsg before it runs a command, so the two agree.
bool CTreeListView::CommandEnabled(UINT id) const {
  CKestrimDoc* doc = Doc();
  HTREEITEM item = const_cast<CTreeListView*>(this)->GetTreeCtrl().GetSelectedItem();
  const bool file = IsFileItem(item), sample = IsSampleItem(item);
  const bool selectedSample = doc && doc->SelectedSample() >= 0;
  switch (id) {
    case ID_PROPERTIES:
      return file || sample;
    case ID_PLAY:
    case ID_DELETE:
      return selectedSample || file;
    case ID_CUT:
    case ID_COPY:
    case ID_EXPORT_WAVE:
      return selectedSample;
    case ID_PASTE:
      // On a file the clipboard's wave is added to the patch; on a folder it makes a new one.
      return !sample && IsClipboardFormatAvailable(CF_WAVE);
    case ID_IMPORT_WAVE:
      return !sample;
    case ID_TREE_REFRESH:
    case ID_CONVERT:
      return true;
    case ID_LOOP_CORRECTION:
    case ID_ENVELOPE_CORRECTION: {
      // Each of these two corrections needs its feature switched on in the sample's modes. Without
      // a record the modes count as 0 and both stay disabled.
      const uint8_t* record =
          selectedSample ? doc->Image().SampleHeader(uint32_t(doc->SelectedSample())) : nullptr;
      const uint8_t modes = record ? PatchSampleHeader::modes.Get(record) : 0;
      return id == ID_LOOP_CORRECTION
                 ? (modes & (PatchSampleModes::Looped | PatchSampleModes::Bidirectional)) != 0
                 : (modes & PatchSampleModes::Envelope) != 0;
    }
    case ID_TREMOLO_CORRECTION:
    case ID_VIBRATO_CORRECTION:
      return selectedSample;
    case ID_BASE_FREQUENCY:
      return selectedSample || file;
    case ID_SWITCH_FREQUENCY:
      // Index 0, the first sample, is left out.
      return doc && doc->SelectedSample() >= 1;
    default:
      return false;
  }
}

// The base class has first call. Ids that are not listed here go on to other handlers. A listed
// one counts as handled even when it is disabled, so it is not passed further.
BOOL CTreeListView::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (CTreeView::OnCmdMsg(wParam, lParam)) return true;
  const UINT id = CommandId(wParam);
  switch (id) {
    case ID_PROPERTIES:
    case ID_PLAY:
    case ID_TREE_REFRESH:
    case ID_CONVERT:
    case ID_CUT:
    case ID_COPY:
    case ID_PASTE:
    case ID_DELETE:
    case ID_IMPORT_WAVE:
    case ID_EXPORT_WAVE:
    case ID_LOOP_CORRECTION:
    case ID_ENVELOPE_CORRECTION:
    case ID_TREMOLO_CORRECTION:
    case ID_VIBRATO_CORRECTION:
    case ID_BASE_FREQUENCY:
    case ID_SWITCH_FREQUENCY:
      break;
    default:
      return false;
  }
  if (CCmdUI* state = CommandStateQuery(wParam, lParam)) {
    state->Enable(CommandEnabled(id));
    return true;
  }
  // Checked again, since a command need not come from a menu whose state was just brought up to
  // date.
  if (CommandEnabled(id)) RunCommand(id);
  return true;
}

void CTreeListView::RunCommand(UINT id) {
  CKestrimDoc* doc = Doc();
  CTreeCtrl& tree = GetTreeCtrl();
  // Kept for the whole command; showParent needs it after the document has changed.
  HTREEITEM item = tree.GetSelectedItem();
  if (!doc) return;
  const auto showParent = [&] {
    // The file's item shows the whole patch: the index of the sample that went now names
    // another one, which the wave view's range and zoom were never laid out for.
    HTREEITEM parent = IsSampleItem(item) ? tree.GetParentItem(item) : item;
    tree.SelectItem(parent);
    RefreshFileItem(parent, 1);
  };
  // Lets the correction dialogs play the document's current state.
  const auto audition = [doc] { doc->RunPreviewDialog(); };
  CWnd* owner = AfxGetMainWnd();
  switch (id) {
    case ID_LOOP_CORRECTION:
      // CommandEnabled looks at the document's selected sample; the selected item is checked here
      // too.
      if (IsSampleItem(item))
        RunLoopCorrection(*doc, doc->SelectedSample(), &placements_[kLoopPlacement], owner, audition);
      break;
    case ID_ENVELOPE_CORRECTION:
      if (IsSampleItem(item))
        RunEnvelopeCorrection(*doc, doc->SelectedSample(), &placements_[kEnvelopePlacement], owner, audition);
      break;
    case ID_TREMOLO_CORRECTION:
      RunTremoloCorrection(*doc, doc->SelectedSample(), &placements_[kTremoloPlacement], owner, audition);
      break;
    case ID_VIBRATO_CORRECTION:
      RunVibratoCorrection(*doc, doc->SelectedSample(), &placements_[kVibratoPlacement], owner, audition);
      break;
    case ID_BASE_FREQUENCY:
    case ID_SWITCH_FREQUENCY:
      RunFrequencyCorrection(id, item);
      break;
    case ID_PROPERTIES:
      if (IsSampleItem(item))
        EditSampleHeaderProperties(*doc, doc->SelectedSample(), tree.GetParentItem(item), AfxGetMainWnd());
      else
        EditFileHeaderProperties(*doc, item, AfxGetMainWnd());
      break;
    case ID_PLAY:
      OnPlaySample();
      break;
    case ID_TREE_REFRESH:
      ConvertItem(item, true);
      break;
    case ID_CONVERT:
      ConvertCurrent();
      break;
    case ID_EXPORT_WAVE:
      ExportWave();
      break;
    case ID_COPY:
      if (!doc->CopySampleToClipboard(doc->SelectedSample()))
        doc->WarningBox("クリップボードにデータを挿入できません");
      break;
    case ID_CUT:
      if (!IsSampleItem(item)) break;
      // The sample is deleted only once the clipboard has it.
      if (!doc->CopySampleToClipboard(doc->SelectedSample())) {
        doc->WarningBox("クリップボードにデータを挿入できません");
        break;
      }
      doc->SaveUndo();
      doc->DeleteSample(doc->SelectedSample());
      showParent();
      break;
    case ID_PASTE:
      FillPatch(
          item, [doc] { return doc->PasteAsNewSamples(); }, "クリップボードからデータを取得出来ません");
      break;
    case ID_IMPORT_WAVE:
      ImportWave();
      break;
    case ID_DELETE: {
      const std::string text = tree.GetItemText(item) + " を削除します。よろしいですか？";
      // The question shows the item's label, so the user sees whether a file or one sample is
      // meant.
      if (AfxMessageBox(text.c_str(), MB_YESNO | MB_ICONQUESTION) == IDNO) break;
      if (IsFileItem(item)) {
        // A deleted file cannot be brought back by undo, whereas a deleted sample can, as its
        // branch saves the state first.
        doc->ClearUndo();
        DeleteFileItem(item);
      } else if (IsSampleItem(item)) {
        doc->SaveUndo();
        doc->DeleteSample(doc->SelectedSample());
        showParent();
      }
      break;
    }
    default:
      break;
  }
}

void CTreeListView::ImportWave() {
  CKestrimDoc* doc = Doc();
  CExFileDialog dialog(true, "*.wav", "*.wav", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       kWaveFilter, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  const std::string wave = dialog.GetPathName();
  // Runs inside FillPatch, so the wave is opened only after a new patch, if one is needed, exists.
  // A wave that does not open returns 0, which FillPatch treats as a failure.
  const auto read = [&] {
    HMMIO file = mmioOpen(wave.c_str(), nullptr, MMIO_READ);
    if (!file) return 0;
    const int result = doc->ReadWaveAsSamples(file, wave.c_str());
    mmioClose(file, 0);
    return result;
  };
  FillPatch(GetTreeCtrl().GetSelectedItem(), read, wave + " ファイルの読み込みに失敗しました\n");
}

void CTreeListView::OnPlaySample() {
  if (CKestrimDoc* doc = Doc()) doc->RunPlayKeyboardDialog();
}

// The base frequency can be corrected for a whole file, passed on as sample -1, or for one sample;
// the switch frequency works on a sample only.
void CTreeListView::RunFrequencyCorrection(UINT id, HTREEITEM item) {
  CKestrimDoc* doc = Doc();
  const bool wholeFile = id == ID_BASE_FREQUENCY && IsFileItem(item);
  if (!wholeFile && !IsSampleItem(item)) return;
  // Must outlive the dialogs below, which are given its path.
  TemporaryPatch patch;
  if (!doc->SaveTempPatch(
          patch, id == ID_BASE_FREQUENCY
                     ? "テンポラリファイルの作成に失敗しました。基本周波数の補正は使用できません。"
                     : "テンポラリファイルの作成に失敗しました。音色切り替え周波数の補正は使用できません。"))
    return;
  bool kept = false;
  if (id == ID_BASE_FREQUENCY) {
    const auto* app = dynamic_cast<CKestrimApp*>(AfxGetApp());
    std::string compare = app ? app->m_compareInstrument : std::string();
    // A relative path in the setting is taken from the program's folder, not from the current one.
    if (app && !compare.empty() && compare[0] != '/') compare = app->m_exeFolder + "/" + compare;
    kept = RunBaseFrequencyCorrection(*doc, wholeFile ? -1 : doc->SelectedSample(), patch.Path(), compare,
                                      &placements_[kBasePlacement], AfxGetMainWnd());
  } else {
    kept = RunSwitchFrequencyCorrection(*doc, doc->SelectedSample(), patch.Path(),
                                        &placements_[kSwitchPlacement], AfxGetMainWnd());
  }
  // The labels show the frequencies.
  if (kept && !wholeFile) RefreshFileItem(GetTreeCtrl().GetParentItem(item), 1);
}

void CTreeListView::ExportWave() {
  CKestrimDoc* doc = Doc();
  const int sample = doc->SelectedSample();
  const uint8_t* record = doc->CurrentImage().SampleHeader(uint32_t(sample));
  if (!record) return;
  CExFileDialog dialog(false, "*.wav", "*.wav", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, kWaveFilter,
                       AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  const std::string path = dialog.GetPathName();
  // An existing WAVE is replaced only when the user says so, and only by a whole file: the
  // values go to a temporary file beside it that takes its name at the end.
  if (!MayWrite(AfxGetMainWnd(), path, "", theApp.m_pszAppName.c_str())) return;
  const uint32_t bytesPerValue = (PatchSampleHeader::modes.Get(record) & PatchSampleModes::Sixteen) ? 2 : 1;
  // 1000 bytes of 16-bit data are 500 values, written below as the range 0 to 499.
  const uint32_t values = PatchSampleHeader::dataBytes.Get(record) / bytesPerValue;
  TemporaryWave temporary(path);
  bool written = false;
  // The test for values also protects values - 1, which would wrap around at 0 in unsigned
  // arithmetic.
  if (temporary.Made() && values > 0) {
    if (HMMIO file = mmioOpen(temporary.Path().c_str(), nullptr, MMIO_CREATE | MMIO_WRITE)) {
      written = doc->WriteWaveRange(file, sample, 0, values - 1) != 0;
      // mmioClose stands first so that it is called even after a failed write; either failure
      // spoils the result.
      written = mmioClose(file, 0) == 0 && written;
    }
  }
  if (!written || !temporary.MoveTo(path)) doc->WarningBox(path + " ファイルの書き込みに失敗しました\n");
}

// With Shift held down the item is only listed again, and the conversion settings are not needed.
void CTreeListView::ConvertCurrent() {
  CKestrimDoc* doc = Doc();
  if (!doc) return;
  const bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  if (!shift && !doc->options.ConvertEnabled) {
    if (AfxMessageBox("変換の設定が行なわれていません。設定を行なった後変換を行ないますか？",
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    // Closing the settings without switching conversion on ends the command.
    if (!doc->OnSettings() || !doc->options.ConvertEnabled) return;
  }
  ConvertItem(GetTreeCtrl().GetSelectedItem(), shift);
}

// Converts a folder, a file or a sample, or with refreshOnly just lists it again. A null item
// means the selected one.
void CTreeListView::ConvertItem(HTREEITEM item, bool refreshOnly) {
  CKestrimDoc* doc = Doc();
  CTreeCtrl& tree = GetTreeCtrl();
  if (!item) item = tree.GetSelectedItem();
  if (!doc || !Live(item)) return;
  const std::string path = GetItemPath(item, 0);
  if (IsDirectoryItem(item)) {
    if (!refreshOnly) {
      // Converting a folder opens one patch after another, so the stored undo state would no
      // longer fit.
      doc->ClearUndo();
      ConvertFolder(GetItemPath(item, 1));
    }
    // The listing deletes the items; the document's file item is found again by its path.
    DeleteChildren(item);
    ListFolder(item, GetItemPath(item, 1));
  } else if (IsFileItem(item)) {
    if (refreshOnly) {
      // ListFolder cuts the last character off, so a file needs the slash too.
      ListFolder(item, path + "/");
      return;
    }
    if (!doc->Image().bytes || doc->GetPathName() != path) {
      if (!OpenPatch(path, nullptr)) return;
    }
    if (doc->options.ConvertEnabled) {
      doc->SaveUndo();
      // A file is converted with no sample selected; the sample branch below leaves the selection
      // as it is.
      doc->SelectSample(-1);
      doc->Convert();
      RefreshFileItem(item, 1);
    }
  } else if (IsSampleItem(item)) {
    if (refreshOnly) {
      RefreshFileItem(item, 1);
    } else if (doc->options.ConvertEnabled) {
      doc->SaveUndo();
      doc->Convert();
      RefreshFileItem(item, 1);
      if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()); frame && frame->m_pWaveView)
        frame->m_pWaveView->Refresh();
    }
  }
}

// Starts with an empty set of visited folders, shared by the whole descent.
void CTreeListView::ConvertFolder(const std::string& path) {
  std::set<std::pair<dev_t, ino_t>> visited;
  ConvertFolder(path, visited);
}

// stat follows links, so a link to a parent folder would lead round in circles. Device and inode
// are recorded for each folder, and one seen before ends the call.
void CTreeListView::ConvertFolder(const std::string& path, std::set<std::pair<dev_t, ino_t>>& visited) {
  CKestrimDoc* doc = Doc();
  struct stat st {};
  if (!doc || stat(path.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) return;
  std::vector<std::string> folders, files;
  // Names are collected and the directory closed before any patch is opened, so files changed by
  // the conversion do not disturb the reading.
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Unlike ListFolder, this skips just "." and "..", so other dot folders are entered as well.
      if (name == "." || name == ".." || stat((path + name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        folders.push_back(name);
      else if (S_ISREG(st.st_mode) && EndsWithPat(name))
        files.push_back(name);
    }
    closedir(dir);
  }
  if (doc->options.RecursiveSearch)
    for (const auto& name : folders) ConvertFolder(path + name + "/", visited);
  for (const auto& name : files) {
    const std::string file = path + name;
    // Opening selects the file in the tree; with notify_ at 0 that does not open it a second time.
    // The earlier value is restored, as the caller may have had it off.
    const int notify = notify_;
    notify_ = 0;
    const BOOL opened = theApp.OpenDocumentFile(file.c_str());
    notify_ = notify;
    if (opened && doc->GetPathName() == file && doc->options.ConvertEnabled) doc->Convert();
  }
}

void CTreeListView::DeleteFileItem(HTREEITEM item) {
  CKestrimDoc* doc = Doc();
  if (!doc || !IsFileItem(item)) return;
  // Cleared so that nothing offers to save a patch that is being deleted.
  doc->SetModifiedFlag(false);
  const std::string path = GetItemPath(item, 0);
  if (unlink(path.c_str()) != 0) {
    AfxMessageBox((path + ": " + strerror(errno)).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  HTREEITEM parent = GetTreeCtrl().GetParentItem(item);
  // The parent is selected silently; otherwise the deletion of the item in ConvertItem could move
  // the selection to a neighbour and open it.
  notify_ = 0;
  GetTreeCtrl().SelectItem(parent);
  notify_ = 1;
  ConvertItem(parent, true);
}

// Null when neither the selected item nor its parent is a file.
PatchTreeItem CTreeListView::CurrentFileItem() const {
  auto& tree = const_cast<CTreeListView*>(this)->GetTreeCtrl();
  HTREEITEM item = tree.GetSelectedItem();
  if (IsFileItem(item)) return item;
  return IsFileItem(tree.GetParentItem(item));
}
PatchTreeItem CTreeListView::FirstRoot() const {
  return const_cast<CTreeListView*>(this)->GetTreeCtrl().GetRootItem();
}
// Handles from outside may be out of date; these accessors answer null or an empty text for them.
PatchTreeItem CTreeListView::FirstChild(PatchTreeItem item) const {
  return Live(item) ? const_cast<CTreeListView*>(this)->GetTreeCtrl().GetChildItem(Live(item)) : nullptr;
}
PatchTreeItem CTreeListView::NextSibling(PatchTreeItem item) const {
  return Live(item) ? const_cast<CTreeListView*>(this)->GetTreeCtrl().GetNextSiblingItem(Live(item))
                    : nullptr;
}
// Gives the name on disk where one is kept, which need not be the label.
std::string CTreeListView::TextOf(PatchTreeItem item) const { return Live(item) ? RawName(Live(item)) : ""; }
std::string CTreeListView::PathOf(PatchTreeItem item) const {
  return Live(item) ? GetItemPath(Live(item), 0) : "";
}
void CTreeListView::Expand(PatchTreeItem item) {
  if (HTREEITEM live = Live(item)) GetTreeCtrl().Expand(live, TVE_EXPAND);
}
void CTreeListView::Select(PatchTreeItem item) {
  if (HTREEITEM live = Live(item)) GetTreeCtrl().SelectItem(live);
}
// If the handle is gone after a listing, the open file's item is looked up by its path.
void CTreeListView::Relist(PatchTreeItem fileItem) {
  HTREEITEM item = Live(fileItem);
  if (!item) item = ItemOfPath(fileItemPath_);
  if (item) RefreshFileItem(item, 1);
}

LRESULT CTreeListView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The drag helper sees messages first and may use one up.
  if (drag_.HandleMessage(message, wParam, lParam)) return 0;
  switch (message) {
    case WM_CREATE:
      drag_.onDrop = [this](HTREEITEM dragged, HTREEITEM target) { OnDrop(dragged, target); };
      return OnCreate(lParam);
    // The control's notices to its parent, sent back to this window. The code decides which
    // structure lParam points to, so it is tested before each cast.
    case WM_REFLECT_BASE + WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == TVN_ITEMEXPANDING) {
        OnItemExpanding(*reinterpret_cast<const NMTREEVIEW*>(lParam));
      } else if (header->code == TVN_SELCHANGED) {
        OnSelChanged(*reinterpret_cast<const NMTREEVIEW*>(lParam));
      } else if (header->code == NM_RCLICK) {
        // The menu that follows (the control's WM_CONTEXTMENU) acts on the item clicked.
        if (HTREEITEM target = GetTreeCtrl().GetDropHilightItem()) GetTreeCtrl().SelectItem(target);
      } else if (header->code == TVN_BEGINDRAG) {
        OnBeginDrag(*reinterpret_cast<const NMTREEVIEW*>(lParam));
      } else if (header->code == TVN_BEGINLABELEDIT) {
        // This result goes back to the control, because it decides whether the edit starts.
        return OnBeginLabelEdit(*reinterpret_cast<const NMTVDISPINFO*>(lParam));
      } else if (header->code == TVN_ENDLABELEDIT) {
        OnEndLabelEdit(*reinterpret_cast<const NMTVDISPINFO*>(lParam));
      } else if (header->code == TVN_KEYDOWN) {
        const auto* key = reinterpret_cast<const NMTVKEYDOWN*>(lParam);
        if (key->wVKey == kKeyF2 && IsFileItem(GetTreeCtrl().GetSelectedItem()))
          GetTreeCtrl().EditLabel(GetTreeCtrl().GetSelectedItem());
        else if (key->wVKey == kKeyF5)
          RefreshItem(GetTreeCtrl().GetSelectedItem());
      }
      return 0;
    }
    case WM_CONTEXTMENU:
      ShowContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    default:
      break;
  }
  return CTreeView::HandleMessage(message, wParam, lParam);
}
