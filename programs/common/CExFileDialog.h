// The suite's file dialogs: resizable (keeping size and place in the program's ini) and
// without the places bar; and the folder chooser, an old-style dialog that shows only a path
// box, the folder list and the drive list. User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"

class CExFileDialog : public CFileDialog {
 public:
  CExFileDialog(BOOL open, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);
};

// DoModal leaves the chosen folder where a file dialog leaves its file name (GetPathName);
// callers take it only after IDOK.
class CDirectoryDialog : public CFileDialog {
 public:
  explicit CDirectoryDialog(const char* initialFolder, CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* dx) override;
  // A line of the folder list was clicked: the folder it stands for goes into the path box.
  void OnFolderSelChange();

  std::string m_path;
};
