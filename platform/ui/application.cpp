// The application object: start-up and message loop, idle processing, the profile (ini
// file) calls, the command-line parser and the recent-file list.
#include <sys/stat.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QThread>
#include <cstdio>

#include "platform/ui/document.h"
#include "platform/ui/ui_internal.h"

namespace {

// Start-up runs through AfxWinMain: Qt is initialised, the arguments are stored and InitInstance
// runs; then Run serves Qt events until the loop quits, and ExitInstance saves the recent-file
// list. Constructing a CWinApp registers it in theApplication, through which AfxWinMain and the
// list's reading and writing find it, so the object must exist before them. File commands end in
// OpenDocumentFile, which hands the path to the first registered template. The profile calls share
// the path in m_pszProfileName, so it has to be set before LoadStdProfileSettings reads the list.
CWinApp* theApplication = nullptr;

// Compares byte by byte, so multi-byte characters get no case folding of their own. The casts keep
// bytes above 127 from reaching tolower as negative numbers, which is undefined.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Length in characters of the active code page.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (const char* p = s.c_str(); *p; p += CharLength(p)) ++n;
  return n;
}

// The first count characters of s.
std::string FirstChars(const std::string& s, size_t count) {
  const char* p = s.c_str();
  // Stepping by whole characters means the cut never splits a multi-byte one; a count beyond the
  // end gives the whole string.
  for (size_t i = 0; i < count && *p; ++i) p += CharLength(p);
  return s.substr(0, size_t(p - s.c_str()));
}

}  // namespace

CWinApp* AfxGetApp() { return theApplication; }
CWnd* AfxGetMainWnd() { return theApplication ? theApplication->m_pMainWnd : nullptr; }

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "") { theApplication = this; }

CWinApp::~CWinApp() {
  // An application constructed later has taken over the pointer, and must stay registered when an
  // earlier one goes.
  if (theApplication == this) theApplication = nullptr;
}

int CWinApp::ExitInstance() {
  // An override has to call this one, or the list is not saved at exit.
  if (m_pRecentFileList) m_pRecentFileList->WriteList();
  return 0;
}

BOOL CWinApp::OnIdle(LONG count) {
  // Round 0 refreshes the bars and asks for another round; round 1 returns false and ends the
  // series. An override can do its own work in later rounds, returning true while some is left.
  if (count <= 0) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) frame->UpdateControlBarsCmdUI();
    return true;
  }
  return false;
}

void CWinApp::RunIdle() {
  // An idle handler that runs a nested event loop, such as a dialog, brings aboutToBlock again;
  // the flag keeps the rounds from starting inside themselves.
  if (inIdle_) return;
  inIdle_ = true;
  for (LONG n = 0; OnIdle(n); ++n) {
  }
  inIdle_ = false;
}

int CWinApp::Run() {
  // Idle rounds run once each time the loop has handled something and is about to sleep,
  // as a message loop runs them when its queue empties.
  bool worked = true;
  QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(QThread::currentThread());
  QMetaObject::Connection awake, block;
  if (events) {
    awake = QObject::connect(events, &QAbstractEventDispatcher::awake, [&worked] { worked = true; });
    block = QObject::connect(events, &QAbstractEventDispatcher::aboutToBlock, [this, &worked] {
      if (!worked) return;
      // Cleared before the rounds, so that an awake signal arriving while they run is kept and
      // earns another pass. Without the flag, each block would run idle work even if nothing had
      // happened.
      worked = false;
      RunIdle();
    });
  }
  const int code = QApplication::exec();
  // Both lambdas refer to the local worked, so they must be disconnected before this function
  // returns. Without a dispatcher the connections are empty and this does nothing.
  QObject::disconnect(awake);
  QObject::disconnect(block);
  (void)code;
  // The program's exit code is ExitInstance's result, not the code given to the event loop's quit.
  return ExitInstance();
}

BOOL CWinApp::OpenDocumentFile(const char* path) {
  CDocTemplate* docTemplate = GetFirstDocTemplate();
  // A null path asks the template for a new document, as OnFileNew does. False covers both a
  // missing template and a failed open.
  return docTemplate && docTemplate->OpenDocumentFile(path) != nullptr;
}

// Takes ownership, so the template must come from new and not be deleted by the caller. Order
// counts: the first one added serves the file commands.
void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) { templates_.emplace_back(docTemplate); }

CDocTemplate* CWinApp::GetFirstDocTemplate() const {
  return templates_.empty() ? nullptr : templates_[0].get();
}

void CWinApp::OnFileNew() {
  if (CDocTemplate* docTemplate = GetFirstDocTemplate()) docTemplate->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  CDocTemplate* docTemplate = GetFirstDocTemplate();
  if (!docTemplate) return;
  std::string name, extension;
  docTemplate->GetDocString(name, CDocTemplate::filterName);
  docTemplate->GetDocString(extension, CDocTemplate::filterExt);
  std::string filter;
  // Label and pattern alternate between bars, and a double bar ends the list: "Sounds" with ".wav"
  // gives "Sounds|*.wav|*.*|*.*||". The extension must bring its own dot.
  if (!name.empty() && !extension.empty()) filter = name + "|*" + extension + "|";
  filter += "*.*|*.*||";
  CFileDialog dialog(true, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter.c_str(),
                     m_pMainWnd);
  if (dialog.DoModal() != IDOK) return;
  // Goes through the virtual function, so an override sees files chosen here as well as recent
  // ones.
  OpenDocumentFile(dialog.GetPathName().c_str());
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      // A program without templates still starts; a file named on the command line, in contrast,
      // fails in the base OpenDocumentFile when there is no template.
      if (!GetFirstDocTemplate()) return true;
      return GetFirstDocTemplate()->OpenDocumentFile(nullptr) != nullptr;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(info.m_strFileName.c_str());
    default:
      return true;
  }
}

LRESULT CWinApp::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return CCmdTarget::HandleMessage(message, wParam, lParam);
  const UINT id = CommandId(wParam);
  // Non-null when the sender asks for the command's state instead of carrying it out. Such a query
  // must be answered without side effects: 1 for a command handled here, 0 for one that is not.
  CCmdUI* ui = CommandStateQuery(wParam, lParam);
  if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
    const int index = int(id - ID_FILE_MRU_FILE1);
    if (!m_pRecentFileList || index >= m_pRecentFileList->GetSize()) return 0;
    if (ui) return 1;
    // Copied, because opening may add to the list and move its strings, which would leave a
    // reference dangling.
    const std::string path = (*m_pRecentFileList)[index];
    if (!OpenDocumentFile(path.c_str())) m_pRecentFileList->Remove(index);
    return 1;
  }
  if ((id == ID_FILE_NEW || id == ID_FILE_OPEN) && GetFirstDocTemplate()) {
    if (ui) return 1;
    if (id == ID_FILE_NEW)
      OnFileNew();
    else
      OnFileOpen();
    return 1;
  }
  if (id == ID_APP_EXIT) {
    // Posted, so the window closes after this command has returned and not underneath it.
    if (!ui && m_pMainWnd) m_pMainWnd->PostMessage(WM_CLOSE);
    return 1;
  }
  return 0;
}

bool IsSwitchArgument(const std::string& arg) {
  if (arg.empty()) return false;
  // Decided before any file lookup, so a file whose name begins with '-' counts as a switch.
  if (arg[0] == '-') return true;
  if (arg[0] != '/' || arg.size() < 2 || arg.find('/', 1) != std::string::npos) return false;
  // "/Embedding" is a switch as long as the root directory holds nothing of that name; "/tmp"
  // exists and so is a path. "/home/a.wav" was already ruled out by its second slash.
  struct stat st;
  return stat(arg.c_str(), &st) != 0;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  for (size_t i = 0; i < m_args.size(); ++i) {
    const char* param = m_args[i].c_str();
    const bool flag = IsSwitchArgument(m_args[i]);
    // One character is skipped, so "--x" arrives as "-x". With no arguments ParseParam is never
    // called, and info keeps its defaults: a new file and the splash.
    if (flag) ++param;
    info.ParseParam(param, flag, i + 1 == m_args.size());
  }
}

void CWinApp::LoadStdProfileSettings(UINT recentCount) {
  m_pRecentFileList.reset();
  if (recentCount == 0) return;
  m_pRecentFileList =
      std::make_unique<CRecentFileList>(0, "Recent File List", "File%d", int(recentCount), 30);
  m_pRecentFileList->ReadList();
}

void CWinApp::AddToRecentFileList(const char* path) {
  if (m_pRecentFileList && path) m_pRecentFileList->Add(path);
}

UINT CWinApp::GetProfileInt(const char* section, const char* key, int defaultValue) const {
  return GetPrivateProfileIntA(section, key, defaultValue, m_pszProfileName.c_str());
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* key, int value) const {
  // Enough for the longest 32-bit value, "-2147483648", with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WritePrivateProfileStringA(section, key, text, m_pszProfileName.c_str());
}

std::string CWinApp::GetProfileString(const char* section, const char* key, const char* defaultValue) const {
  char buffer[4096];
  GetPrivateProfileStringA(section, key, defaultValue ? defaultValue : "", buffer, sizeof buffer,
                           m_pszProfileName.c_str());
  return buffer;
}

BOOL CWinApp::WriteProfileString(const char* section, const char* key, const char* value) const {
  // By the Windows convention a null value deletes the key and a null key the whole section;
  // WriteList relies on the latter.
  return WritePrivateProfileStringA(section, key, value, m_pszProfileName.c_str());
}

int AfxWinMain(int argc, char** argv) {
  AfxInitApplication(argc, argv);
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  // Leaves out the program name; an argc of 0 gives an empty range instead of reading past the
  // start.
  app->m_args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (app->m_moduleFileName.empty()) app->m_moduleFileName = ExecutablePath();
  if (!app->InitInstance()) {
    // A failed start skips the message loop, but a main window already made is destroyed and
    // ExitInstance still supplies the exit code.
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}

// ---- command line ------------------------------------------------------------------------------
void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL last) {
  if (flag) {
    const std::string p = param;
    if (EqualIgnoringCase(p, "Embedding")) m_bRunEmbedded = true;
    if (EqualIgnoringCase(p, "Automation")) m_bRunAutomated = true;
    if (EqualIgnoringCase(p, "RegServer")) m_nShellCommand = AppRegister;
    if (EqualIgnoringCase(p, "UnregServer")) m_nShellCommand = AppUnregister;
  } else if (m_strFileName.empty()) {
    m_strFileName = param;
  }
  if (last) {
    // Settled at the last argument because a switch may follow the file name: in "a.wav
    // /RegServer" registration wins, since only FileNew turns into FileOpen. An override must pass
    // the last argument on for this to happen.
    if (m_nShellCommand == FileNew && !m_strFileName.empty()) m_nShellCommand = FileOpen;
    m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
  }
}

// ---- recent-file list ----------------------------------------------------------------------------
CRecentFileList::CRecentFileList(UINT start, const char* section, const char* entryFormat, int size,
                                 int displayLength)
    : start_(start), section_(section), format_(entryFormat), displayLength_(displayLength) {
  // Entries beyond the list's size fall off its end.
  capacity_ = std::max(size, 1);
}

// The newest path goes first, in its new spelling. With room for three, adding "B" to a, b, c
// gives B, a, c; adding "d" to a, b, c gives d, a, b.
void CRecentFileList::Add(const char* path) {
  if (!path || !*path) return;
  const std::string p = path;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (EqualIgnoringCase(entries_[i], p)) {
      entries_.erase(entries_.begin() + long(i));
      break;
    }
  entries_.insert(entries_.begin(), p);
  if (int(entries_.size()) > capacity_) entries_.resize(size_t(capacity_));
}

void CRecentFileList::Remove(int index) {
  // The range check also covers a list that changed while the failed open was running.
  if (index >= 0 && index < int(entries_.size())) entries_.erase(entries_.begin() + index);
}

void CRecentFileList::ReadList() {
  CWinApp* app = AfxGetApp();
  entries_.clear();
  if (!app) return;
  for (int i = 0; i < capacity_; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, format_.c_str(), i + 1);
    const std::string value = app->GetProfileString(section_.c_str(), key, "");
    // Empty keys are skipped, so File1 and File3 become entries 0 and 1, and the next WriteList
    // numbers them File1 and File2.
    if (!value.empty()) entries_.push_back(value);
  }
}

void CRecentFileList::WriteList() const {
  CWinApp* app = AfxGetApp();
  if (!app || app->m_pszProfileName.empty()) return;
  // The section is written anew, so entries that fell off do not linger.
  app->WriteProfileString(section_.c_str(), nullptr, nullptr);
  for (size_t i = 0; i < entries_.size(); ++i) {
    char key[32];
    std::snprintf(key, sizeof key, format_.c_str(), int(i + 1));
    app->WriteProfileString(section_.c_str(), key, entries_[i].c_str());
  }
}

std::string CRecentFileList::GetDisplayName(int index) const {
  if (index < 0 || index >= int(entries_.size())) return {};
  return AbbreviatePath(entries_[size_t(index)], displayLength_);
}

void CRecentFileList::UpdateMenu(QMenu* menu) const {
  if (!menu) return;
  // The resource's first recent-file item stays as the placeholder shown for an empty list;
  // the entries go in front of it.
  QAction* placeholder = nullptr;
  for (QAction* a : menu->actions()) {
    // Tested before the command number, because the first inserted entry carries the placeholder's
    // number too. The loop runs over the list that actions() returned, so removal does not disturb
    // it; deleteLater spares an action whose signal may still be running.
    if (a->property("velmoRecent").toBool()) {
      menu->removeAction(a);
      a->deleteLater();
    } else if (a->data().toUInt() == ID_FILE_MRU_FILE1 && !placeholder) {
      placeholder = a;
    }
  }
  if (!placeholder) return;
  placeholder->setVisible(entries_.empty());
  placeholder->setEnabled(false);
  // Stops at the last recent-file command number even if the list is longer.
  for (size_t i = 0; i < entries_.size() && i <= ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1; ++i) {
    auto* a =
        new QAction(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(GetDisplayName(int(i)))), menu);
    // HandleMessage subtracts ID_FILE_MRU_FILE1 to get the list index back, which fits the start
    // of 0 that LoadStdProfileSettings passes.
    a->setData(uint(ID_FILE_MRU_FILE1 + start_ + i));
    a->setProperty("velmoRecent", true);
    menu->insertAction(placeholder, a);
  }
}

std::string AbbreviatePath(const std::string& path, int length) {
  if (length <= 0 || int(CharCount(path)) <= length) return path;
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t nameChars = CharCount(name);
  if (int(nameChars) >= length) return FirstChars(name, size_t(length));
  // The start of the path, "...", and the file name, as much of the start as fits.
  const std::string dots = "...";
  // The 1 is for the slash. With length 30, "/home/user/music/recordings/take.wav" has an
  // 8-character name, leaving 30 - 8 - 3 - 1 = 18: "/home/user/music/r.../take.wav", exactly 30.
  const int room = length - int(nameChars) - int(dots.size()) - 1;
  // Names of 26 to 29 characters at length 30 leave no room for any start, so they stand alone.
  if (room <= 0) return name;
  return FirstChars(path, size_t(room)) + dots + "/" + name;
}
