// The document's commands on the MIDI file list: adding files through the open dialog, and
// opening and saving play-list files.
#include <cstring>

#include "engine/files/play_list_file.h"
#include "programs/common/CExFileDialog.h"
#include "programs/common/CSelectFileDialog.h"
#include "programs/common/play_list_save.h"
#include "programs/ondrel/COndrelApp.h"
#include "programs/ondrel/COndrelDoc.h"
#include "programs/ondrel/CTreeListView.h"
#include "programs/ondrel/resources/ondrel_resources.h"

namespace {

// Shown text and pattern alternate between the bars, and a double bar ends the list. The open and
// save commands share it, so both offer *.txt first.
constexpr char kPlayListFilter[] = "演奏ﾘｽﾄ ﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*||";
constexpr size_t kAddFilesBytes = 65000;

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : nullptr;
}

// While a song already plays, OnPlay starts nothing new; it then only toggles a pause that is set.
void PlayWhenAuto() {
  if (COndrelApp* app = OndrelApp(); app && app->PlayAuto) app->OnPlay();
}

// Appends the paths, only the last selected, with redrawing off meanwhile.
void AddAll(CTreeListView& list, const std::vector<std::string>& paths) {
  CTreeCtrl& tree = list.GetTreeCtrl();
  tree.SetRedraw(false);
  // Selecting a file reads it into the engine, so only the last one is selected: with three paths
  // that is i = 2, where i + 1 equals 3.
  for (size_t i = 0; i < paths.size(); ++i) list.AddFile(paths[i], i + 1 == paths.size());
  tree.SetRedraw(true);
  tree.Invalidate();
  list.UpdateFileCounter();
}

}  // namespace

void COndrelDoc::OnAddFiles() {
  if (!m_pMidiList) return;
  // The studio's template 143 replaces the shared one: the dialog shows only "全て開く".
  RegisterOndrelDialogs();
  CSelectFileDialog dialog("MIDI ﾌｧｲﾙ (*.mid)|*.mid|すべてのﾌｧｲﾙ (*.*)|*.*||", AfxGetMainWnd());
  dialog.m_maxFileBytes = kAddFilesBytes;
  if (dialog.DoModal() != IDOK) return;
  // One picked file needs no redraw switching and is added directly; several go through AddAll.
  if (!dialog.GetFileTitle().empty() && dialog.GetPathNames().size() <= 1) {
    m_pMidiList->AddFile(dialog.GetPathName(), true);
    m_pMidiList->UpdateFileCounter();
  } else {
    AddAll(*m_pMidiList, dialog.GetPathNames());
  }
  PlayWhenAuto();
}

void COndrelDoc::OnOpenPlayList() {
  if (!m_pMidiList) return;
  CExFileDialog dialog(true, "*.txt", "*.txt", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
                       kPlayListFilter, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  StringList entries;
  LoadPlayListFile(&entries, dialog.GetPathName().c_str(), kPlayListIncludeDepth);
  std::vector<std::string> paths;
  // Each string is copied before entries.Clear(), so the paths do not depend on the list's memory.
  // Null slots are skipped.
  for (int i = 0; i < entries.count; ++i)
    if (entries.items[i]) paths.emplace_back(entries.items[i]);
  entries.Clear();
  // Tested before Reset, so a play list without a usable entry leaves the current file list as it
  // was.
  if (paths.empty()) {
    MessageBox(MainWindow(), "有効な MIDI ﾌｧｲﾙ を含む演奏 ﾘｽﾄ ではありません", kOndrelTitle, MB_ICONWARNING);
    return;
  }
  m_pMidiList->Reset();
  AddAll(*m_pMidiList, paths);
  PlayWhenAuto();
}

void COndrelDoc::OnSavePlayList() {
  if (!m_pMidiList) return;
  CExFileDialog dialog(false, "*.txt", "*.txt", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, kPlayListFilter,
                       AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  const std::vector<std::string> paths = m_pMidiList->FilePaths();
  // A line break inside a name would read back as two entries.
  for (const std::string& path : paths) {
    // All paths are tested before anything is written: one name with a line break cancels the
    // whole save, not just its own entry.
    if (path.find_first_of("\r\n") == std::string::npos) continue;
    const std::string text = "改行を含むファイル名は演奏ﾘｽﾄに保存できません\n" + path;
    MessageBox(MainWindow(), text.c_str(), kOndrelTitle, MB_ICONWARNING);
    return;
  }
  StringList list;
  // The paths vector outlives the list, so these pointers stay valid until after list.Clear().
  for (const std::string& path : paths) list.Add(path.c_str());
  SavePlayListFile(list, dialog.GetPathName(), kOndrelPlayListHeader);
  list.Clear();
}
