// File dialogs: the framework's own dialogs around a non-native Qt file dialog (with a
// program's template as a child below it), and the old-style dialog built from a program's
// template, whose folder list the framework serves. Neither changes the process's current
// directory: the folder a dialog shows stands for it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "platform/ui/ui_internal.h"

using namespace ui_internal;

namespace {

// While set, DoModal asks this hook for the answer and shows no dialog.
FileDialogHook fileDialogHook;
// Reset at the start of each DoModal, so after IDCANCEL a value of 0 means the user cancelled and
// another value tells why the dialog failed.
DWORD lastExtendedError = 0;

// The dialog that holds the Qt file dialog: a framework-private template without items.
constexpr UINT kHostTemplate = 0x7F10;
const char* const kIniSection = "FileDialog";

// Runs before each explorer-style dialog but registers once. The table is static so that the
// pointer handed to RegisterResources stays valid.
void RegisterHostTemplate() {
  static ResourceTable table;
  static bool registered = false;
  if (registered) return;
  registered = true;
  table.dialogs[kHostTemplate] = {nullptr, 0, 0, 0, 0, WS_POPUP | WS_CAPTION | WS_SYSMENU, {}};
  RegisterResources(&table);
}

std::string StartFolder() {
  const std::string cwd = CurrentDirectory();
  return cwd.empty() ? "/" : cwd;
}

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// does not.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute name replaces the folder. The slash is added only where it is missing, so "/" and
// "a" give "/a", not "//a".
std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// "Name|patterns|...||" as Qt's filters; a display name that ends in its patterns is kept as it
// is, since the dialog shows names without their patterns.
QStringList QtFilters(const std::string& filter) {
  // "Text|*.txt;*.log|All|*.*||" becomes "Text (*.txt *.log)" and "All (*)"; the empty name after
  // the double bar ends the list.
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    // Qt would match "*.*" only against names with a dot, whereas the programs mean every file by
    // it.
    patterns.replace(';', ' ').replace("*.*", "*");
    filters << parts[i] + " (" + patterns + ")";
  }
  return filters;
}

}  // namespace

void SetFileDialogHook(FileDialogHook hook) { fileDialogHook = std::move(hook); }

DWORD CommDlgExtendedError() { return lastExtendedError; }

// ---- the explorer-style dialog ----------------------------------------------------------------
class FileDialogHost : public CDialog {
 public:
  explicit FileDialogHost(CFileDialog* owner) : CDialog(kHostTemplate, owner->parent_), owner_(owner) {}
  // Null until OnInitDialog has run, so the message handler tests it. The client widget owns it as
  // its Qt parent.
  QFileDialog* files = nullptr;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetWindowText(owner_->open_ ? "ファイルを開く" : "名前を付けて保存");
    QWidget* client = GetClientWidget();
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    files = new QFileDialog(client);
    // A QDialog is a window of its own even with a parent; this flag makes it a plain child that
    // the layout can place.
    files->setWindowFlags(Qt::Widget);
    // The non-native dialog is required: the sidebar, name box, filter box and buttons looked up
    // below exist as Qt widgets only there.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails;
    if (!(owner_->m_flags & OFN_OVERWRITEPROMPT)) options |= QFileDialog::DontConfirmOverwrite;
    files->setOptions(options);
    files->setAcceptMode(owner_->open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // An open dialog names an existing file only when it is asked to; without that flag
    // (an output file chosen with it) a new name is taken as typed.
    files->setFileMode(!owner_->open_                             ? QFileDialog::AnyFile
                       : (owner_->m_flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                       : (owner_->m_flags & OFN_FILEMUSTEXIST)    ? QFileDialog::ExistingFile
                                                                  : QFileDialog::AnyFile);
    files->setNameFilters(QtFilters(owner_->filter_));
    // The extension may come as "txt", ".txt" or "*.txt"; Qt wants "txt".
    files->setDefaultSuffix(QString::fromStdString(owner_->defaultExtension_).remove("*.").remove('.'));
    files->setDirectory(
        QString::fromStdString(owner_->m_ofn.initialDir.empty() ? StartFolder() : owner_->m_ofn.initialDir));
    // A name with an asterisk is a pattern and not a file to select.
    if (!owner_->fileName_.empty() && owner_->fileName_.find('*') == std::string::npos)
      files->selectFile(QString::fromStdString(owner_->fileName_));
    if (owner_->m_ofn.FlagsEx & OFN_EX_NOPLACESBAR)
      if (QWidget* places = files->findChild<QWidget*>("sidebar")) places->hide();
    layout->addWidget(files, 1);
    // Qt's own widgets get framework controls with fixed ids, so they can be addressed like the
    // controls of a template.
    Wrap<CEdit>(files->findChild<QLineEdit*>("fileNameEdit"), 1148);
    Wrap<CComboBox>(files->findChild<QComboBox*>("fileTypeCombo"), 1136);
    // The box holds an Open or a Save button depending on the accept mode, so this must come after
    // setAcceptMode.
    if (auto* box = files->findChild<QDialogButtonBox*>("buttonBox"))
      Wrap<CButton>(box->button(box->standardButtons() & QDialogButtonBox::Open ? QDialogButtonBox::Open
                                                                                : QDialogButtonBox::Save),
                    IDOK);
    // Every way of ending the Qt dialog arrives here, whether accepted or rejected. The choice
    // goes to the owner before EndDialog lets its DoModal continue, and the folder is kept after a
    // cancel too.
    QObject::connect(files, &QDialog::finished, files, [this](int result) {
      folder_ = files->directory().absolutePath().toStdString();
      std::vector<std::string> chosen;
      if (result == QDialog::Accepted)
        for (const QString& f : files->selectedFiles()) chosen.push_back(f.toStdString());
      owner_->chosen_ = std::move(chosen);
      EndDialog(result == QDialog::Accepted ? IDOK : IDCANCEL);
    });

    QSize size = files->sizeHint().expandedTo(QSize(600, 400));
    // The owner itself becomes the child dialog made from the program's template. If that fails,
    // the file dialog runs without it.
    if ((owner_->m_flags & OFN_ENABLETEMPLATE) && owner_->m_ofn.templateId) {
      owner_->templateId_ = owner_->m_ofn.templateId;
      if (owner_->CreateFromTemplate(this, true)) {
        QWidget* child = owner_->GetWidget();
        const QSize least = child->size();
        // The template's size becomes its minimum, and its stretch of 0 leaves extra height to the
        // file list. A 640 by 80 template under a 600 by 400 file dialog gives 640 by 480.
        child->setMinimumSize(least);
        layout->addWidget(child, 0);
        size = QSize(std::max(size.width(), least.width()), size.height() + least.height());
      }
    }
    QWidget* w = GetWidget();
    if (owner_->m_flags & OFN_ENABLESIZING) {
      w->setMinimumSize(layout->minimumSize());
      w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      CWinApp* app = AfxGetApp();
      // Without a profile name there is nowhere to keep the placement. A width or height of 0
      // means none was stored, and then the position is left alone as well.
      if (app && !app->m_pszProfileName.empty()) {
        const int cx = int(app->GetProfileInt(kIniSection, "Width", 0));
        const int cy = int(app->GetProfileInt(kIniSection, "Height", 0));
        if (cx > 0 && cy > 0) {
          // The stored size may come from a dialog with a smaller template, so it is raised to the
          // present minimum.
          size = QSize(cx, cy).expandedTo(w->minimumSize());
          w->move(int(app->GetProfileInt(kIniSection, "Left", 0)),
                  int(app->GetProfileInt(kIniSection, "Top", 0)));
        }
      }
      w->resize(size);
    } else {
      w->setFixedSize(size);
    }
    return true;
  }

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_COMMAND: {
        const UINT id = CommandId(wParam);
        if (id != IDOK && id != IDCANCEL) break;
        // A state query only asks about the command, so it must not end the dialog. Real OK and
        // Cancel commands go through the Qt dialog, because its finished signal is what hands over
        // the chosen files.
        if (!CommandStateQuery(wParam, lParam) && files) {
          if (id == IDOK)
            static_cast<QDialog*>(files)->accept();
          else
            files->reject();
        }
        return 1;
      }
      // Closing the window counts as Cancel and takes the same way through the finished signal.
      case WM_CLOSE:
        if (files) files->reject();
        return 0;
      case WM_DESTROY:
        // The window still exists at this point, so its rectangle can be read.
        SavePlacement();
        break;
      default:
        break;
    }
    return CDialog::HandleMessage(message, wParam, lParam);
  }

  const std::string& Folder() const { return folder_; }

 private:
  // Puts a framework control around a widget Qt has made. A child that was not found is passed
  // over, and the host takes the control over only when attaching succeeded.
  template <class Control>
  void Wrap(QWidget* widget, UINT id) {
    if (!widget) return;
    auto control = std::make_unique<Control>();
    const QRect g = widget->geometry();
    // The window is not shown yet, so isVisible would be false for everything; isVisibleTo tells
    // whether the widget will appear with its parent. The right edge is left plus width, since
    // QRect::right() is one less.
    CREATESTRUCT cs{nullptr,
                    nullptr,
                    WS_CHILD | (widget->isVisibleTo(widget->parentWidget()) ? WS_VISIBLE : 0),
                    0,
                    CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height()),
                    this,
                    id};
    if (control->AttachNewWidget(widget, cs)) AdoptControl(this, std::move(control));
  }

  void SavePlacement() {
    CWinApp* app = AfxGetApp();
    // The same conditions as for restoring in OnInitDialog: a dialog of fixed size leaves the
    // stored placement untouched.
    if (!(owner_->m_flags & OFN_ENABLESIZING) || !app || app->m_pszProfileName.empty()) return;
    CRect r;
    GetWindowRect(&r);
    app->WriteProfileInt(kIniSection, "Left", r.left);
    app->WriteProfileInt(kIniSection, "Top", r.top);
    app->WriteProfileInt(kIniSection, "Width", r.Width());
    app->WriteProfileInt(kIniSection, "Height", r.Height());
  }

  // Not owned. The host is a local of the owner's RunExplorer, so the owner outlives it.
  CFileDialog* owner_;
  std::string folder_;
};

// ---- the file dialog ------------------------------------------------------------------------------
CFileDialog::CFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : CDialog(0, parent),
      m_flags(flags | OFN_EXPLORER),
      open_(open != 0),
      defaultExtension_(defaultExtension ? defaultExtension : ""),
      fileName_(fileName ? fileName : ""),
      filter_(filter ? filter : "") {}

// Gets the choice from the hook, the old-style dialog or the explorer-style one, then applies the
// same checks to all three. chosen_ keeps paths only when the result is IDOK.
INT_PTR CFileDialog::DoModal() {
  chosen_.clear();
  answeredByHook_ = false;
  lastExtendedError = 0;
  INT_PTR result;
  // Checked ahead of the hook, so a missing template fails the call there too.
  if ((m_flags & OFN_ENABLETEMPLATE) && !FindDialogTemplate(m_ofn.templateId)) {
    // A template that is not there fails the dialog, as a missing resource did.
    lastExtendedError = CDERR_FINDRESFAILURE;
    return IDCANCEL;
  }
  if (fileDialogHook) {
    FileDialogCall call{open_, defaultExtension_, fileName_, filter_, m_flags, {}, this};
    answeredByHook_ = true;
    const bool accepted = fileDialogHook(call);
    chosen_ = std::move(call.chosen);
    // Accepting without naming a file counts as a cancel.
    result = accepted && !chosen_.empty() ? IDOK : IDCANCEL;
  } else {
    result = OldStyle() ? RunOldStyle() : RunExplorer();
  }
  if (result != IDOK) {
    chosen_.clear();
    // A negative result means that the dialog could not run; callers see a cancel and find the
    // reason in CommDlgExtendedError.
    if (result < 0) {
      lastExtendedError = CDERR_DIALOGFAILURE;
      return IDCANCEL;
    }
    return result;
  }
  // The room a caller's buffer would need: each path with its terminating zero and one more zero
  // at the end. "/a/b" and "/a/cd" take 1 + 5 + 6 = 12 bytes, so a limit of 11 refuses them.
  size_t bytes = 1;
  for (const std::string& name : chosen_) bytes += name.size() + 1;
  if (bytes > m_maxFileBytes) {
    chosen_.clear();
    lastExtendedError = FNERR_BUFFERTOOSMALL;
    return IDCANCEL;
  }
  // As the system's dialog does, the chosen file's folder becomes the current one: the
  // programs keep it as their last folder and start their next dialogs there.
  if (!(m_flags & OFN_NOCHANGEDIR) && !chosen_.empty()) {
    // Only the first chosen file decides the folder. The change holds for the whole process, so
    // relative paths used elsewhere resolve there from now on.
    const std::string& first = chosen_.front();
    const size_t slash = first.rfind('/');
    if (slash != std::string::npos) {
      // A file in the root, such as "/a.txt", has its only slash at 0 and would otherwise give an
      // empty folder.
      const std::string folder = slash == 0 ? "/" : first.substr(0, slash);
      if (IsFolder(folder) && chdir(folder.c_str()) != 0) {
        // The folder went away meanwhile: the current one stays.
      }
    }
  }
  return IDOK;
}

INT_PTR CFileDialog::RunExplorer() {
  RegisterHostTemplate();
  FileDialogHost host(this);
  // Set only while the host is running, so that GetFolderPath and OnOK can reach the live Qt
  // dialog; it must be cleared before the local host goes away.
  host_ = &host;
  const INT_PTR result = host.DoModal();
  host_ = nullptr;
  folder_ = host.Folder();
  // A negative result is passed on unchanged, because DoModal turns it into an error code.
  if (result != IDOK || chosen_.empty()) return result < 0 ? result : IDCANCEL;
  return IDOK;
}

// Here this object is the dialog itself, without a host. The template and folder must be set
// before DoModal, since OnInitDialog lists the folder.
INT_PTR CFileDialog::RunOldStyle() {
  templateId_ = m_ofn.templateId;
  folder_ = m_ofn.initialDir.empty() || !IsFolder(m_ofn.initialDir) ? StartFolder() : m_ofn.initialDir;
  return CDialog::DoModal();
}

// While the explorer-style dialog is open, the folder the user has browsed to; otherwise the last
// one stored.
std::string CFileDialog::GetFolderPath() const {
  if (host_ && host_->files) return host_->files->directory().absolutePath().toStdString();
  return folder_;
}

BOOL CFileDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // In the explorer style this object is only the child below the file list, and the list controls
  // filled here belong to the old template.
  if (!OldStyle()) return true;
  // There are no drive letters, so the root stands as the single drive.
  if (auto* drives = static_cast<CComboBox*>(GetDlgItem(1137))) {
    drives->ResetContent();
    drives->AddString("/");
    drives->SetCurSel(0);
  }
  SetDlgItemText(1152, fileName_);
  ShowFolder(folder_);
  return true;
}

// Lists the folder's path and then its subfolders. For "/home/user" the first lines are "/",
// "home" and "user", standing for "/", "/home" and "/home/user".
void CFileDialog::ShowFolder(const std::string& folder) {
  folder_ = folder;
  folderLines_.clear();
  auto* list = static_cast<CListBox*>(GetDlgItem(1121));
  if (list) list->ResetContent();
  // folderLines_ holds the full path of each list line under the same index, which a double click
  // relies on. The list must therefore keep its lines in the order they were added.
  auto add = [&](const std::string& text, const std::string& path) {
    folderLines_.push_back(path);
    if (list) list->AddString(text);
  };
  // The path from the root, one component a line.
  add("/", "/");
  std::string path;
  size_t at = 1;
  while (at < folder.size()) {
    size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    // Skips the empty component that a doubled or trailing slash leaves.
    if (end > at) {
      const std::string name = folder.substr(at, end - at);
      path += "/" + name;
      add(name, path);
    }
    at = end + 1;
  }
  std::vector<std::string> subfolders;
  // A folder that cannot be read still shows its path lines, just without subfolders.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || !IsFolder(Join(folder, name))) continue;
      subfolders.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no useful order.
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : subfolders) add(name, Join(folder, name));
}

void CFileDialog::OnOK() {
  if (!OldStyle()) {
    // OK from the program's template goes to the Qt dialog, whose finished signal ends the host.
    // The cast is needed because QFileDialog makes accept protected.
    if (host_ && host_->files) static_cast<QDialog*>(host_->files)->accept();
    return;
  }
  const std::string typed = GetDlgItemText(1152);
  const std::string path = Join(folder_, typed);
  // An empty name leaves the dialog open and chooses nothing.
  if (typed.empty()) return;
  if (IsFolder(path)) {
    // A folder typed into the name box is opened, as the old dialog did.
    if (path != folder_) ShowFolder(path);
    return;
  }
  // The name is joined to the folder shown: "a.txt" in "/home/x" gives "/home/x/a.txt".
  chosen_ = {path};
  EndDialog(IDOK);
}

LRESULT CFileDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if ((m_flags & OFN_ENABLEHOOK) && m_ofn.lpfnHook) {
    // Taken beforehand, because handling WM_INITDIALOG may destroy the window; the hook is then
    // not called.
    const HWND self = GetSafeHwnd();
    if (message == WM_INITDIALOG) {
      // The dialog initialises first, so the hook finds the controls filled, and it receives the
      // address of m_ofn. For other messages the hook comes first, and a nonzero answer ends the
      // handling.
      const LRESULT result = HandleOwnMessage(message, wParam, lParam);
      if (IsWindow(self)) m_ofn.lpfnHook(self, message, wParam, reinterpret_cast<LPARAM>(&m_ofn));
      return result;
    }
    // The framework's command-state queries are no commands for the hook.
    if (!(message == WM_COMMAND && CommandStateQuery(wParam, lParam)) &&
        m_ofn.lpfnHook(self, message, wParam, lParam))
      return 1;
  }
  return HandleOwnMessage(message, wParam, lParam);
}

LRESULT CFileDialog::HandleOwnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (OldStyle() && message == WM_COMMAND && CommandId(wParam) == 1121 && HIWORD(wParam) == LBN_DBLCLK &&
      !CommandStateQuery(wParam, lParam)) {
    auto* list = static_cast<CListBox*>(GetDlgItem(1121));
    const int line = list ? list->GetCurSel() : -1;
    // A double click with no line selected is answered without doing anything.
    if (line < 0 || size_t(line) >= folderLines_.size()) return 1;
    // This has to be a copy, since ShowFolder clears folderLines_ and a reference into it would
    // dangle.
    const std::string opened = folderLines_[size_t(line)];
    ShowFolder(opened);
    // The opened folder is the selected line, and the dialog hears of it as of a click.
    const auto shown = std::find(folderLines_.begin(), folderLines_.end(), opened);
    list->SetCurSel(int(shown - folderLines_.begin()));
    SendMessage(WM_COMMAND, MAKEWPARAM(1121, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list->GetSafeHwnd()));
    return 1;
  }
  return CDialog::HandleMessage(message, wParam, lParam);
}

// Empty until a dialog was accepted. With several files chosen it is the first.
std::string CFileDialog::GetPathName() const { return chosen_.empty() ? std::string() : chosen_.front(); }

std::string CFileDialog::GetFileName() const {
  const std::string path = GetPathName();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileDialog::GetFileTitle() const {
  // As the original's title buffer: filled for one chosen file only.
  if (chosen_.size() != 1) return {};
  const std::string name = GetFileName();
  const size_t dot = name.rfind('.');
  // Only the last extension is cut, and a leading dot does not start one: "a.tar.gz" gives
  // "a.tar", ".profile" stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
