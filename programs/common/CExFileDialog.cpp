#include "programs/common/CExFileDialog.h"

#include "programs/common/resources/shared_dialogs.h"

CExFileDialog::CExFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags,
                             const char* filter, CWnd* parent)
    : CFileDialog(open, defaultExtension, fileName, flags, filter, parent) {
  // Only the full record of this system knows the sizing border and the places bar.
  if (m_ofn.lStructSize > kOpenFileNameShortSize) {
    m_flags |= OFN_ENABLESIZING;
    m_ofn.FlagsEx |= OFN_EX_NOPLACESBAR;
  }
}

CDirectoryDialog::CDirectoryDialog(const char* initialFolder, CWnd* parent)
    : CFileDialog(true, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLEHOOK, nullptr,
                  parent),
      m_path(initialFolder ? initialFolder : "") {
  RegisterSharedDialogs();
  m_flags &= ~OFN_EXPLORER;
  m_flags |= OFN_ENABLETEMPLATE | OFN_NONETWORKBUTTON;
  m_ofn.templateId = IDD_DIRECTORY;
  // The folder list opens at the folder the path box shows.
  m_ofn.initialDir = m_path;
}

INT_PTR CDirectoryDialog::DoModal() {
  const INT_PTR result = CFileDialog::DoModal();
  // Also after a cancel, as the name buffer always took it; callers look only after IDOK.
  if (result != 0 && !AnsweredByHook()) chosen_ = {m_path};
  return result;
}

BOOL CDirectoryDialog::OnInitDialog() {
  CFileDialog::OnInitDialog();
  SetDlgItemText(IDC_PATH_BOX, m_path);
  return true;
}

void CDirectoryDialog::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_PATH_BOX, m_path); }

LRESULT CDirectoryDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && !CommandStateQuery(wParam, lParam)) {
    const UINT id = CommandId(wParam);
    if (id == IDC_FOLDER_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
      OnFolderSelChange();
      return 1;
    }
    if (id == IDOK) {
      OnOK();
      return 1;
    }
  }
  return CFileDialog::HandleMessage(message, wParam, lParam);
}

void CDirectoryDialog::OnFolderSelChange() {
  auto* list = static_cast<CListBox*>(GetDlgItem(IDC_FOLDER_LIST));
  if (!list) return;
  const int n = list->GetCurSel();
  if (n < 0) return;
  const std::string cur = GetFolderPath();
  const std::string line = list->GetText(n);
  // The list shows the components of the folder from the root down, then its subfolders:
  // skip n components and take the next one.
  size_t at = 0;
  for (int i = 0; i < n && at < cur.size(); ++i) {
    const size_t slash = cur.find('/', at);
    at = slash == std::string::npos ? cur.size() : slash + 1;
  }
  const size_t end = cur.find('/', at);
  std::string component = cur.substr(at, end == std::string::npos ? std::string::npos : end - at);
  // The empty component before the first '/' is the root.
  if (at == 0 && component.empty()) component = "/";
  std::string folder;
  if (component == line)
    folder = cur.substr(0, at + line.size());
  else
    folder = cur + (!cur.empty() && cur.back() == '/' ? "" : "/") + line;
  if (folder != m_path) {
    m_path = folder;
    UpdateData(false);
  }
}

void CDirectoryDialog::OnOK() {
  UpdateData(true);
  // A name typed without its folder lies in the folder the dialog shows.
  if (!m_path.empty() && m_path[0] != '/') {
    const std::string cur = GetFolderPath();
    m_path = cur + (!cur.empty() && cur.back() == '/' ? "" : "/") + m_path;
  }
  CFileDialog::OnOK();
  EndDialog(IDOK);
}
