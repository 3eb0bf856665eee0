// platform/ui documents and views: the document with its path, title, modified flag, save
// prompt and file reading and writing through an archive; views that draw it; the
// single-document template that makes document, frame and view from their class records.
// User-interface thread only. The template owns its document, a frame owns its views (a
// view deletes itself with its window), the application owns the templates it was given.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control_bars.h"
#include "platform/ui/device_context.h"
#include "platform/ui/window.h"

class CDocument;
class CDocTemplate;
class CView;

// What a frame needs to build its client windows: the view class to make and the document
// it shows.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

// ---- files and archives ------------------------------------------------------------------------
// A file opened for reading or writing. Failures are return values; the errno of the first
// failure is kept, so a caller can tell a full disk from a refused write.
class CFile {
 public:
  enum : UINT { modeRead = 0x0, modeWrite = 0x1, modeReadWrite = 0x2, modeCreate = 0x1000 };
  enum SeekPosition { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };
  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  BOOL Open(const char* path, UINT flags);
  // Takes over an open descriptor (closed with the object).
  void Attach(int fd, const std::string& path);
  UINT Read(void* buffer, UINT count);  // bytes read; 0 at the end or on an error
  BOOL Write(const void* buffer, UINT count);
  uint64_t GetLength() const;
  int64_t Seek(int64_t offset, SeekPosition from);
  BOOL Close();
  const std::string& GetFilePath() const { return path_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Error() const { return error_; }  // errno of the first failure, 0 for none

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

class CArchive {
 public:
  enum Mode { load = 1, store = 0 };
  CArchive(CFile* file, Mode mode) : file_(file), mode_(mode) {}
  BOOL IsStoring() const { return mode_ == store; }
  BOOL IsLoading() const { return mode_ == load; }
  CFile* GetFile() const { return file_; }
  UINT Read(void* buffer, UINT count) { return file_->Read(buffer, count); }
  void Write(const void* buffer, UINT count) { file_->Write(buffer, count); }

 private:
  CFile* file_;
  Mode mode_;
};

// ---- documents ------------------------------------------------------------------------------------
using POSITION = uintptr_t;  // 0: no further item

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)

 public:
  ~CDocument() override;
  // Empties the document: contents, path, modified flag; the title becomes "無題".
  virtual BOOL OnNewDocument();
  // Reads the file through Serialize. A file that cannot be opened or read is reported in a
  // message box and gives false.
  virtual BOOL OnOpenDocument(const char* path);
  // Writes through Serialize into a new file beside the target that replaces it only when
  // everything was written, so a failed save leaves the old file as it was. Success clears
  // the modified flag; a failure is reported (cannot create, cannot write with the system's
  // reason, disk full), gives false and leaves the flag as it was.
  virtual BOOL OnSaveDocument(const char* path);
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  virtual void Serialize(CArchive& /*archive*/) {}
  // The save prompt of a modified document: Yes saves (false when that fails), No goes on,
  // Cancel refuses (false). True at once when not modified.
  virtual BOOL SaveModified();
  // Saving as the Save command does: to the path, or through the save dialog without one.
  BOOL DoFileSave();
  BOOL DoSave(const char* path, BOOL replace = true);
  // A command offered to the document (after the active view).
  virtual BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam);

  const std::string& GetPathName() const { return path_; }
  // The path and the title (the file's name); addToMRU also puts it on the recent-file list.
  virtual void SetPathName(const char* path, BOOL addToMRU = true);
  void ClearPathName() { path_.clear(); }
  const std::string& GetTitle() const { return title_; }
  virtual void SetTitle(const char* title);
  BOOL IsModified() const { return modified_; }
  void SetModifiedFlag(BOOL modified = true) { modified_ = modified != 0; }
  CDocTemplate* GetDocTemplate() const { return template_; }

  void AddView(CView* view);
  void RemoveView(CView* view);
  POSITION GetFirstViewPosition() const { return views_.empty() ? 0 : 1; }
  CView* GetNextView(POSITION& position) const;
  // OnUpdate of every view but the sender.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CCmdTarget* hintObject = nullptr);

 protected:
  CDocument() = default;

 private:
  friend class CDocTemplate;
  void ReportFileError(const char* format, const std::string& path, int error) const;
  std::string path_, title_;
  bool modified_ = false;
  CDocTemplate* template_ = nullptr;
  std::vector<CView*> views_;
};

// ---- views -------------------------------------------------------------------------------------------
class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The view's own handling, then its document's.
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;  // views made by the framework delete themselves
  virtual BOOL PreCreateWindow(CREATESTRUCT& /*cs*/) { return true; }
  // A child view of the context's document (the context may be null).
  virtual BOOL Create(const char* className, const char* windowName, DWORD style, const CRect& rect,
                      CWnd* parent, UINT id, CCreateContext* context = nullptr);
  CDocument* GetDocument() const { return document_; }
  virtual void OnDraw(CDC* dc) = 0;
  virtual void OnPrepareDC(CDC* /*dc*/) {}
  // The first update after the frame was built or a file opened: OnUpdate by default.
  virtual void OnInitialUpdate();
  // The document changed: redraw by default.
  virtual void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* hintObject);
  virtual void OnActivateView(BOOL /*activate*/, CView* /*activated*/, CView* /*deactivated*/) {}
  CFrameWnd* GetParentFrame() const;

 protected:
  // The widget the view lives in and the one that holds its client area and picture; the
  // plain view is one picture widget, scroll and edit views bring their Qt widget.
  virtual QWidget* MakeWidget(QWidget* parent, QWidget** client);

 private:
  friend class CDocument;
  CDocument* document_ = nullptr;
};

// ---- templates -------------------------------------------------------------------------------------
class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)

 public:
  enum DocStringIndex {
    windowTitle,
    docName,
    fileNewName,
    filterName,
    filterExt,
    regFileTypeId,
    regFileTypeName
  };
  // The resource string of the id holds the fields above separated by '\n'.
  CDocTemplate(UINT resourceId, const CRuntimeClass* documentClass, const CRuntimeClass* frameClass,
               const CRuntimeClass* viewClass);
  UINT GetResourceID() const { return resourceId_; }
  BOOL GetDocString(std::string& text, DocStringIndex index) const;
  // The open document for a null path (new) or a path; null when it failed or was refused.
  virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = true) = 0;
  CDocument* CreateNewDocument();
  CFrameWnd* CreateNewFrame(CDocument* document);
  const CRuntimeClass* ViewClass() const { return viewClass_; }

 protected:
  UINT resourceId_;
  const CRuntimeClass *documentClass_, *frameClass_, *viewClass_;
};

// One document and one frame at a time: opening another file reuses both.
class CSingleDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CSingleDocTemplate)

 public:
  using CDocTemplate::CDocTemplate;
  ~CSingleDocTemplate() override;
  // The open document's own path gives it back unchanged, without asking or reading.
  CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = true) override;
  CDocument* GetDocument() const { return document_.get(); }

 private:
  std::unique_ptr<CDocument> document_;
  HWND frame_ = nullptr;
};
