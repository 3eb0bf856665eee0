// The MIDI file list: one root item "ﾌｧｲﾙ一覧" whose children are the MIDI files the studio
// plays and renders, in list order. Each item keeps the path's bytes as they came (the text
// only shows them). Selecting a file reads it into the engine without playing it and keeps a
// snapshot of the bank entries it needs, which the tone list shows while this page is
// shown. User-interface thread; the player thread moves the selection only by sending
// kMoveSelection to this window.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "platform/ui/tree_view.h"
#include "programs/common/tree_drag.h"
#include "programs/ondrel/CMainFrame.h"

class COndrelDoc;

class CTreeListView : public CTreeView, public MidiListPage {
  DECLARE_DYNCREATE(CTreeListView)

 public:
  enum : UINT {
    ID_DELETE_FILE = 32773,
    ID_PROPERTIES = 32785,
    ID_DELETE_ALL = 32814,
    ID_FILE_INFORMATION = 40010,
    IDR_LIST_MENU = 109,
  };
  // Sent by the player thread: wParam a Move, lParam a SelectionMove the answer goes into.
  static constexpr UINT kMoveSelection = WM_USER + 0x140;
  enum Move : WPARAM { kCurrent, kRandom, kPrevious, kNext, kInitShuffle, kFreeShuffle, kTitle };
  struct SelectionMove {
    bool wrap = false;
    std::string path;
  };

  ~CTreeListView() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Only the root remains.
  void Reset();
  bool AddFile(const std::string& path, bool select);
  HTREEITEM HasFiles() const;
  int FileCount() const;
  std::vector<std::string> FilePaths() const;
  // The selected file's path (empty for none or the root); with random, a file is picked
  // first from the random-order table and selected.
  std::string GetSelectedPath(bool random);
  // The previous or next file becomes selected (wrap: from one end to the other); its path,
  // empty when there was none to move to.
  std::string SelectNeighbour(bool previous, bool wrap);
  void InitShuffle();
  void FreeShuffle();
  // The 1-based place of the selected file (0: none) and the number of files go to the
  // panel bar's counter.
  void UpdateFileCounter();
  void ShowFilesInList() override;
  void TakeSnapshot();
  void FreeSnapshot();
  // After a tone edit: the snapshot's copy of that entry (when the copy exists) takes the
  // name and options of the entry that now plays, keeping its needed mark.
  void UpdateSnapshotEntry(int kind, int bank, int program, const BankEntry& plays);
  BankEntry* const* SnapshotBanks(int kind) const { return kind == 0 ? toneCopies_ : drumCopies_; }

  void OnDeleteFile();
  void OnDeleteAll();
  // Paths dropped on the main window, appended in drop order, the last selected.
  void AddDroppedFiles(const std::vector<std::string>& paths) override;
  // The selected song read again, as when it was selected (the channel masks changed).
  void ReadSelectedSongAgain() override;

  // What the panel bar's counter was told last.
  int m_counterPosition = 0, m_counterCount = 0;

  int m_selectionDepth = 0;  // nesting of OnSelChanged

 private:
  int OnCreate(LPARAM lParam);
  void OnSelChanged(HTREEITEM item);
  void OnItemExpanding(const NMTREEVIEW& info);
  // Reads the song without playing it and keeps the snapshot of the entries it needs.
  void ReadSong(const std::string& path);
  void OnDrop(HTREEITEM dragged, HTREEITEM target);
  void ContextMenu(CPoint point);
  HTREEITEM InsertFile(const std::string& path, HTREEITEM after);
  void DeleteFileItem(HTREEITEM item);
  std::string PathOf(HTREEITEM item) const;
  bool IsFile(HTREEITEM item) const;
  COndrelDoc* Document();

  CImageList images_;
  std::map<HTREEITEM, std::string> paths_;  // the raw bytes of each file item
  BankEntry* toneCopies_[128] = {};
  BankEntry* drumCopies_[128] = {};
  ShuffleTable* shuffle_ = nullptr;
  TreeItemDrag drag_{*this, GetTreeCtrl()};
};
