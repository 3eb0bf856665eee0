// Kestrim's file browser in the main window's left pane: the root "/" with the folders and
// ".pat" files below it, and one item per sample under an opened file. Selecting a file opens
// it in the one document, selecting a sample shows it in the wave view. Nothing is stored:
// items are listed from the file system and the open image when they are needed.
// Items keep the raw bytes of their names, so files whose names are not UTF-8 still open and
// save under their own names. User-interface thread only.
#pragma once
#include <sys/types.h>

#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/ui/tree_view.h"
#include "programs/common/tree_drag.h"
#include "programs/kestrim/dialog_placement.h"
#include "programs/kestrim/document_windows.h"

class CKestrimDoc;

// Renames a file inside its folder without ever replacing another file: 0, or the errno of
// the refusal (EINVAL for a name holding '/' or naming the folder itself, EEXIST for a name
// that is taken by another file). A name that differs only in case on a file system that
// ignores case is the same file and is renamed.
int RenameInFolder(const std::string& folder, const std::string& oldName, const std::string& newName);

class CTreeListView : public CTreeView, public PatchTree {
  DECLARE_DYNCREATE(CTreeListView)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  // The raw names of the item and its ancestors joined with '/'; the root is "/".
  std::string GetItemPath(HTREEITEM item, int trailing) const;
  HTREEITEM IsFileItem(HTREEITEM item) const;
  HTREEITEM IsDirectoryItem(HTREEITEM item) const;
  bool IsSampleItem(HTREEITEM item) const;
  void ListFolder(HTREEITEM item, const std::string& path);
  void DeleteChildren(HTREEITEM item);
  void RefreshFileItem(HTREEITEM item, int keep);
  CKestrimDoc* OpenPatch(const std::string& path, HTREEITEM returnTo);
  HTREEITEM FindItemByText(HTREEITEM item, const std::string& text) const;
  // F5: a file lists its samples again, a folder its entries.
  void RefreshItem(HTREEITEM item);
  // Menu 102 at the point; (-1, -1) from the keyboard puts it at the tree's top left.
  void ShowContextMenu(CPoint screen);
  // Command 32796 (F6, also with Ctrl and Shift, which the dialog reads as it opens): the
  // play keyboard over a temporary copy of the patch.
  virtual void OnPlaySample();

  // The sample's label: "音色(index) [root:low-high]".
  static std::string SampleLabel(int index, const uint8_t* record);
  static const char* NoteName(int note);

  // The tree's commands (the context menu's, and those the other views leave).
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  void ConvertItem(HTREEITEM item, bool refreshOnly);
  // Converts every patch of the folder (ending in '/'), its sub-folders first when the
  // options ask for it. Each real folder is entered once, so a link to a parent ends.
  void ConvertFolder(const std::string& path);
  void DeleteFileItem(HTREEITEM item);
  void ExportWave();

  // Copies the file into the folder (ending in '/') under its own name: through a temporary
  // file renamed into place, never onto itself, a file already there replaced only when
  // allowed. 0, or the errno of the failure (EEXIST when it is the same file).
  static int CopyFileInto(const std::string& source, const std::string& folder, const std::string& name,
                          bool replace);

  // PatchTree
  PatchTreeItem CurrentFileItem() const override;
  PatchTreeItem FirstRoot() const override;
  PatchTreeItem FirstChild(PatchTreeItem item) const override;
  PatchTreeItem NextSibling(PatchTreeItem item) const override;
  std::string TextOf(PatchTreeItem item) const override;
  std::string PathOf(PatchTreeItem item) const override;
  void Expand(PatchTreeItem item) override;
  void Select(PatchTreeItem item) override;
  void Relist(PatchTreeItem fileItem) override;
  void ConvertCurrent() override;

 private:
  int OnCreate(LPARAM lParam);
  void OnItemExpanding(const NMTREEVIEW& info);
  void OnSelChanged(const NMTREEVIEW& info);
  LRESULT OnBeginLabelEdit(const NMTVDISPINFO& info);
  void OnEndLabelEdit(const NMTVDISPINFO& info);
  void ShowWholePatch();
  CKestrimDoc* Doc() const;
  HTREEITEM Insert(const std::string& name, int image, HTREEITEM parent);
  std::string RawName(HTREEITEM item) const;
  // A handle a re-listing deleted counts as none; the file's item is found again by path.
  HTREEITEM Live(PatchTreeItem item) const;
  HTREEITEM ItemOfPath(const std::string& path);

  std::unique_ptr<CImageList> images_;
  int notify_ = 0;
  std::unordered_map<HTREEITEM, std::string> rawNames_;
  void OnBeginDrag(const NMTREEVIEW& info);
  void OnDrop(HTREEITEM dragged, HTREEITEM target);
  void ConvertFolder(const std::string& path, std::set<std::pair<dev_t, ino_t>>& visited);
  bool CommandEnabled(UINT id) const;
  void RunCommand(UINT id);
  // Where each correction dialog was last closed, for this run: loop position, base frequency,
  // switching frequency, envelope, tremolo, vibrato.
  enum Placement {
    kLoopPlacement,
    kBasePlacement,
    kSwitchPlacement,
    kEnvelopePlacement,
    kTremoloPlacement,
    kVibratoPlacement
  };
  DialogPlacement placements_[6];
  // The base (whole-file mode for a file item) and switching frequency corrections over a
  // temporary copy of the patch, which is gone when the dialog is.
  void RunFrequencyCorrection(UINT id, HTREEITEM item);
  std::string fileItemPath_;
  TreeItemDrag drag_{*this, GetTreeCtrl()};
  int dragSample_ = -1;
  bool fileDrag_ = false;
};
