// Documents, views and the single-document template: file reading and writing through an
// archive with the failures reported as results, the save prompt, view updates and the
// creation of document, frame and view from their class records.
#include "platform/ui/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace {

// Keeps what follows the last slash: "/home/a.txt" gives "a.txt", a name without a slash comes
// back whole, and a path ending in a slash gives an empty string.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/home/a.txt" gives "/home" and "a.txt" gives ".". A file in the root needs its own case, since
// cutting at position 0 would leave an empty folder name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Two names of one file: the same text, or the same file on disk.
bool SameFile(const std::string& a, const std::string& b) {
  // An empty path names no file, so a document that was never saved matches nothing, not even
  // another empty path.
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat sa, sb;
  // Device and inode together identify a file, so a link or a relative spelling of the same path
  // also matches. If either path cannot be examined, the two count as different.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

// ---- files ---------------------------------------------------------------------------------------
CFile::~CFile() { Close(); }

// Lets go of any file already held before opening the new one. On failure the system's reason
// stays in error_ and fd_ stays negative, which the other methods take as "no file".
BOOL CFile::Open(const char* path, UINT flags) {
  Close();
  error_ = 0;
  int mode = O_RDONLY;
  if (flags & modeReadWrite)
    mode = O_RDWR;
  else if (flags & modeWrite)
    mode = O_WRONLY;
  // An existing file is emptied as soon as it is opened this way.
  if (flags & modeCreate) mode |= O_CREAT | O_TRUNC;
  // O_CLOEXEC keeps the descriptor out of programs this process starts; the 0666 permissions are
  // narrowed by the process's umask.
  fd_ = ::open(path, mode | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  path_ = path;
  return true;
}

// Takes ownership of an open descriptor, which Close() will then close. The error is cleared last
// because closing the previous file can set it.
void CFile::Attach(int fd, const std::string& path) {
  Close();
  fd_ = fd;
  path_ = path;
  error_ = 0;
}

// Loops because read may deliver less than asked. A result below count means the end of the file
// or a failure; only a failure sets error_.
UINT CFile::Read(void* buffer, UINT count) {
  if (fd_ < 0) return 0;
  UINT done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // An earlier error is kept, and the bytes read before the failure are still returned.
    if (n < 0 && !error_) error_ = errno;
    if (n <= 0) break;
    done += UINT(n);
  }
  return done;
}

// True only when all count bytes were accepted. After false, some of them may already be in the
// file.
BOOL CFile::Write(const void* buffer, UINT count) {
  if (fd_ < 0) return false;
  // After a failure nothing more is written, so the first reason is the one reported.
  if (error_) return false;
  UINT done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that accepts nothing gives no errno, so it is reported as a full disk.
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += UINT(n);
  }
  return true;
}

uint64_t CFile::GetLength() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The SeekPosition value goes to lseek unchanged, so its values have to match SEEK_SET, SEEK_CUR
// and SEEK_END. A failed seek returns -1 and leaves error_ alone.
int64_t CFile::Seek(int64_t offset, SeekPosition from) { return fd_ >= 0 ? ::lseek(fd_, offset, from) : -1; }

// The result covers the close alone: it can be true although an earlier write failed, so callers
// check error_ as well. fd_ is cleared even on failure, because Linux has released the number by
// then and closing it again could hit another file.
BOOL CFile::Close() {
  if (fd_ < 0) return true;
  const int r = ::close(fd_);
  fd_ = -1;
  if (r != 0 && !error_) error_ = errno;
  return r == 0;
}

// ---- documents -------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

CDocument::~CDocument() {
  // A view may outlive its document; without this its WM_DESTROY would call RemoveView on a
  // deleted object.
  for (CView* view : views_) view->document_ = nullptr;
}

// Puts the path in place of the first %1 and adds the system's text for the error on a second
// line; error 0 leaves that line out.
void CDocument::ReportFileError(const char* format, const std::string& path, int error) const {
  std::string text = format;
  const size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, path);
  if (error) text += std::string("\n") + std::strerror(error);
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  // With no path, the next DoFileSave asks for a file name.
  path_.clear();
  SetTitle("無題");
  SetModifiedFlag(false);
  return true;
}

BOOL CDocument::OnOpenDocument(const char* path) {
  CFile file;
  // The file is opened before the contents are dropped, so a path that cannot be opened leaves the
  // current document as it was.
  if (!path || !file.Open(path, CFile::modeRead)) {
    ReportFileError("%1 を開けません。", path ? path : "", file.Error());
    return false;
  }
  DeleteContents();
  SetModifiedFlag(false);
  CArchive archive(&file, CArchive::load);
  Serialize(archive);
  // Serialize returns nothing, so a failed read shows only in the file's error. What was loaded up
  // to then is thrown away.
  if (file.Error()) {
    ReportFileError("%1 を読み込めません。", path, file.Error());
    DeleteContents();
    return false;
  }
  return true;
}

// Leaves path_ alone; DoSave decides whether the document takes the new name.
BOOL CDocument::OnSaveDocument(const char* path) {
  if (!path || !*path) return false;
  // Everything goes to a new file in the target's folder first; only a complete file takes
  // the target's place, so a failure at any point leaves the old file untouched.
  std::string temporary = FolderOf(path) + "/." + FileNameOf(path) + ".XXXXXX";
  // For "/home/a.txt" the pattern is "/home/.a.txt.XXXXXX". The folder must be the target's own,
  // since rename cannot cross file systems, and rename and unlink below need temporary to hold the
  // real name by then.
  const int fd = MakeTemporaryFile(temporary, ReplacementMode(path));
  if (fd < 0) {
    ReportFileError("%1 に書き込めません。", path, errno);
    return false;
  }
  CFile file;
  file.Attach(fd, temporary);
  CArchive archive(&file, CArchive::store);
  Serialize(archive);
  int error = file.Error();
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file. Each step runs or records its error only if none came before, so the first
  // reason is reported.
  if (!error && fsync(fd) != 0) error = errno;
  // Some file systems report a failed write only at close, so this has to come before the rename.
  if (!file.Close() && !error) error = file.Error();
  if (!error && rename(temporary.c_str(), path) != 0) error = errno;
  if (error) {
    unlink(temporary.c_str());
    // The message already states the cause, so error 0 is passed to leave out the system's text.
    if (error == ENOSPC || error == EDQUOT)
      ReportFileError("ディスクがいっぱいです。%1 を保存できません。", path, 0);
    else
      ReportFileError("%1 に書き込めません。", path, error);
    return false;
  }
  SetModifiedFlag(false);
  return true;
}

void CDocument::OnCloseDocument() {
  DeleteContents();
  SetModifiedFlag(false);
}

// True means the caller may discard or replace the contents. Answering No returns true with the
// modified flag still set; Cancel, a cancelled file dialog or a failed save returns false.
BOOL CDocument::SaveModified() {
  if (!IsModified()) return true;
  const std::string text = title_ + " への変更を保存しますか?";
  switch (AfxMessageBox(text.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
      return false;
    case IDYES:
      return DoFileSave();
    default:
      return true;
  }
}

BOOL CDocument::DoFileSave() { return DoSave(path_.empty() ? nullptr : path_.c_str()); }

// A null or empty path brings up the file dialog. With replace false the file is written, but the
// document keeps its own path and title.
BOOL CDocument::DoSave(const char* path, BOOL replace) {
  std::string target = path ? path : "";
  if (target.empty()) {
    std::string name, extension;
    if (template_) {
      template_->GetDocString(name, CDocTemplate::filterName);
      template_->GetDocString(extension, CDocTemplate::filterExt);
    }
    std::string filter;
    // Labels and patterns alternate, separated by bars: name "Text" and extension ".txt" give
    // "Text|*.txt|*.*|*.*||".
    if (!name.empty() && !extension.empty()) filter = name + "|*" + extension + "|";
    filter += "*.*|*.*||";
    // The comparison adds 1 to the pointer when the extension starts with a dot, so ".txt" is
    // passed as "txt".
    CFileDialog dialog(false, extension.empty() ? nullptr : extension.c_str() + (extension[0] == '.'),
                       title_.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(),
                       AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return false;
    target = dialog.GetPathName();
  }
  if (!OnSaveDocument(target.c_str())) return false;
  // Done only after a successful save, so a failed one keeps the old name.
  if (replace) SetPathName(target.c_str());
  return true;
}

BOOL CDocument::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  return HandleMessage(WM_COMMAND, wParam, lParam) != 0;
}

// The title becomes the path's last part; a null or empty path empties both and adds nothing to
// the recent files.
void CDocument::SetPathName(const char* path, BOOL addToMRU) {
  path_ = path ? path : "";
  SetTitle(FileNameOf(path_).c_str());
  if (addToMRU && !path_.empty())
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path_.c_str());
}

void CDocument::SetTitle(const char* title) {
  title_ = title ? title : "";
  // The frames of the views show the new title.
  for (CView* view : views_)
    if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(true);
}

void CDocument::AddView(CView* view) {
  // A view listed twice would be updated twice by UpdateAllViews.
  if (std::find(views_.begin(), views_.end(), view) != views_.end()) return;
  views_.push_back(view);
  view->document_ = this;
}

void CDocument::RemoveView(CView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  // The view may already belong to another document, whose pointer must stay.
  if (view->document_ == this) view->document_ = nullptr;
}

// A position is the view's index plus one, and 0 marks the end. With two views, position 1 returns
// the first and becomes 2; position 2 returns the second and becomes 0.
CView* CDocument::GetNextView(POSITION& position) const {
  if (position == 0 || position > views_.size()) {
    position = 0;
    return nullptr;
  }
  CView* view = views_[position - 1];
  position = position < views_.size() ? position + 1 : 0;
  return view;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CCmdTarget* hintObject) {
  // Works on a copy, because an OnUpdate that adds or removes a view would invalidate a loop over
  // views_.
  const std::vector<CView*> views = views_;
  for (CView* view : views)
    if (view != sender) view->OnUpdate(sender, hint, hintObject);
}

// ---- views ---------------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CView, CWnd)

QWidget* CView::MakeWidget(QWidget* parent, QWidget** client) {
  auto* widget = new WindowBridge(parent, WindowBridge::Role::Whole);
  *client = nullptr;
  return widget;
}

BOOL CView::Create(const char* className, const char* windowName, DWORD style, const CRect& rect,
                   CWnd* parent, UINT id, CCreateContext* context) {
  if (GetSafeHwnd()) return false;
  CREATESTRUCT cs{className, windowName, style | WS_CHILD, 0, rect, parent, id, context};
  // The structure is passed on after this call, so changes made to it here reach AttachNewWidget.
  if (!PreCreateWindow(cs)) return false;
  QWidget* client = nullptr;
  QWidget* widget = MakeWidget(parent ? parent->GetClientWidget() : nullptr, &client);
  widget->setVisible(false);
  return AttachNewWidget(widget, cs, client);
}

CFrameWnd* CView::GetParentFrame() const {
  // unused
  for (CWnd* w = GetParent(); w; w = w->GetParent())
    if (auto* frame = dynamic_cast<CFrameWnd*>(w)) return frame;
  return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CCmdTarget*) { Invalidate(); }

// The view's own handlers come first, then the document's; true stops the search.
BOOL CView::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  if (CWnd::OnCmdMsg(wParam, lParam)) return true;
  return document_ && document_->OnCmdMsg(wParam, lParam);
}

// The view frees itself when its window is gone, so it must come from new, and pointers to it are
// invalid afterwards.
void CView::PostNcDestroy() { delete this; }

LRESULT CView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
      // The context given to Create arrives here, which ties the view to its document. A view
      // created without one has no document until AddView is called.
      if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
      return 0;
    }
    case WM_DESTROY:
      // The frame drops the view without notifying it, since it is being destroyed.
      if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this)
        frame->SetActiveView(nullptr, false);
      if (document_) document_->RemoveView(this);
      return 0;
    case WM_INITIALUPDATE:
      OnInitialUpdate();
      return 0;
    case WM_PAINT: {
      CPaintDC dc(this);
      // Runs before OnDraw so that whatever it sets on the device context applies to the drawing.
      OnPrepareDC(&dc);
      OnDraw(&dc);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_SETFOCUS:
      // A view the user works in becomes its frame's active view, so commands reach it first.
      if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() != this)
        frame->SetActiveView(this);
      return 0;
    default:
      return CWnd::HandleMessage(message, wParam, lParam);
  }
}

// ---- frames and views -------------------------------------------------------------------------------
CView* CFrameWnd::GetActiveView() const { return dynamic_cast<CView*>(CWnd::FromHandle(activeView_)); }

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = GetActiveView();
  if (old == view) return;
  // Stored before the notifications, so handlers that call GetActiveView already get the new view.
  // The old view hears first, then the new one.
  activeView_ = view ? view->GetSafeHwnd() : nullptr;
  if (!notify) return;
  if (old) old->OnActivateView(false, view, old);
  if (view) view->OnActivateView(true, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() const {
  // The active view's document wins; the one stored by InitialUpdateFrame serves when no active
  // view has a document.
  if (CView* view = GetActiveView(); view && view->GetDocument()) return view->GetDocument();
  return document_;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CCmdTarget* object = context->m_pNewViewClass->CreateObject();
  auto* wnd = dynamic_cast<CWnd*>(object);
  // The class record may create something that is not a window; it is deleted here because nobody
  // else holds it.
  if (!wnd) {
    delete object;
    return nullptr;
  }
  BOOL created;
  if (auto* view = dynamic_cast<CView*>(wnd))
    created = view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(), this, id, context);
  else
    created = wnd->CreateEx(0, context->m_pNewViewClass->m_lpszClassName, nullptr, WS_CHILD | WS_VISIBLE,
                            CRect(), this, id);
  if (!created) {
    delete wnd;
    return nullptr;
  }
  return wnd;
}

BOOL CFrameWnd::OnCreateClient(CCreateContext* context) {
  // A frame without a view class is valid, so this counts as success.
  if (!context || !context->m_pNewViewClass) return true;
  return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
}

void CFrameWnd::InitialUpdateFrame(CDocument* document, BOOL makeVisible) {
  // A null document keeps the one stored earlier. An active view is kept too; otherwise the pane
  // that OnCreateClient made is found by its id and activated without notification.
  if (document) document_ = document;
  if (!GetActiveView())
    if (auto* view = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST))) SetActiveView(view, false);
  InitialUpdateFrame(makeVisible);
}

// ---- templates ----------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* documentClass,
                           const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : resourceId_(resourceId),
      documentClass_(documentClass),
      frameClass_(frameClass),
      viewClass_(viewClass) {}

// The resource string holds fields separated by line breaks, counted from 0. For "A\nB\nC" and
// index 1, start moves to 2 and end is 3, giving "B". A missing or empty field returns false.
BOOL CDocTemplate::GetDocString(std::string& text, DocStringIndex index) const {
  const std::string all = LoadResourceString(resourceId_);
  size_t start = 0;
  for (int i = 0; i < int(index); ++i) {
    start = all.find('\n', start);
    if (start == std::string::npos) {
      text.clear();
      return false;
    }
    ++start;
  }
  const size_t end = all.find('\n', start);
  text = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return !text.empty();
}

CDocument* CDocTemplate::CreateNewDocument() {
  CCmdTarget* object = documentClass_ ? documentClass_->CreateObject() : nullptr;
  auto* document = dynamic_cast<CDocument*>(object);
  if (!document) {
    delete object;
    return nullptr;
  }
  // DoSave reads the file type's name and extension through this pointer.
  document->template_ = this;
  return document;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* document) {
  CCmdTarget* object = frameClass_ ? frameClass_->CreateObject() : nullptr;
  auto* frame = dynamic_cast<CFrameWnd*>(object);
  if (!frame) {
    delete object;
    return nullptr;
  }
  // Carries the view class and document to CreateView and on to the view's WM_CREATE. It lives on
  // the stack, so nothing may keep its address after LoadFrame returns.
  CCreateContext context;
  context.m_pNewViewClass = viewClass_;
  context.m_pCurrentDoc = document;
  context.m_pNewDocTemplate = this;
  context.m_pCurrentFrame = frame;
  constexpr DWORD kStyle =
      WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | FWS_ADDTOTITLE;
  // A frame whose creation failed has deleted itself on its way out.
  if (!frame->LoadFrame(resourceId_, kStyle, nullptr, nullptr, &context)) return nullptr;
  return frame;
}

CSingleDocTemplate::~CSingleDocTemplate() = default;

// Keeps one document and one frame and reuses them for later files. Null means cancelled or
// failed.
CDocument* CSingleDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
  // The open document, while its window is still there.
  if (document_ && path && SameFile(path, document_->GetPathName()) && CWnd::FromHandle(frame_))
    return document_.get();
  // Remembers whether this call made the document, so that a failure discards only what was made
  // here.
  bool created = false;
  if (!document_) {
    document_.reset(CreateNewDocument());
    if (!document_) return nullptr;
    created = true;
  } else if (!document_->SaveModified()) {
    // Cancelling the save prompt stops here, before the contents are touched.
    return nullptr;
  }
  // Looked up by handle, so a window closed meanwhile gives null and the document gets a new
  // frame.
  auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(frame_));
  if (!frame) {
    frame = CreateNewFrame(document_.get());
    if (!frame) {
      if (created) document_.reset();
      return nullptr;
    }
    frame_ = frame->GetSafeHwnd();
  }
  if (!path) {
    if (!document_->OnNewDocument()) return nullptr;
  } else {
    if (!document_->OnOpenDocument(path)) {
      // A first document that cannot be read leaves no half-made window behind.
      if (created) {
        frame->DestroyWindow();
        frame_ = nullptr;
        document_.reset();
      }
      return nullptr;
    }
    // Set only after the file was read, so a failed open does not change the name.
    document_->SetPathName(path);
  }
  // The first frame becomes the main window unless the application already has one.
  if (CWinApp* app = AfxGetApp(); app && !app->m_pMainWnd) app->m_pMainWnd = frame;
  // Comes last so that the views' first update finds the contents loaded.
  frame->InitialUpdateFrame(document_.get(), makeVisible);
  return document_.get();
}
