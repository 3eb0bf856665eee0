/*
 * A list box in a temporary popup window reads and sorts the folder, and its entries are copied
 * out as full paths.
 */
#include "programs/common/folder_songs.h"

#include "platform/ui/ui.h"

std::vector<std::string> MidiFilesOfCurrentFolder() {
  std::vector<std::string> files;
  auto* host = new CWnd;
  if (!host->CreateEx(0, "Song list", nullptr, WS_POPUP, CRect(), nullptr, 0)) {
    delete host;
    return files;
  }
  DialogTemplate t{nullptr, 0, 0, 10, 10, WS_CHILD, {{1, "LISTBOX", "", 0, 0, 10, 10, LBS_SORT}}};
  CreateDialogControls(host, t);
  if (auto* list = static_cast<CListBox*>(host->GetDlgItem(1))) {
    list->Dir(DDL_READWRITE, "*.mid");
    const std::string folder = CurrentDirectory();
    for (int i = 0; i < list->GetCount(); ++i) files.push_back(folder + "/" + list->GetText(i));
  }
  // A plain CWnd does not delete itself when its window is destroyed, so the delete has to follow.
  host->DestroyWindow();
  delete host;
  return files;
}
