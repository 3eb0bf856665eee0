// platform/ui: dialogs from templates with their data exchange, the typed control windows,
// and the file dialogs.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/device_context.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

// ---- dialogs ---------------------------------------------------------------------------------
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, bool saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  bool m_bSaveAndValidate;
  bool m_bFailed = false;
};
void DDX_Text(CDataExchange* dx, UINT id, std::string& value);
void DDX_Check(CDataExchange* dx, UINT id, int& value);
// The index of the checked button among the radio buttons of the group that starts at id,
// in dialog order; -1 when none is checked.
void DDX_Radio(CDataExchange* dx, UINT id, int& value);
// Loading selects the first item that begins with the value (ignoring case), else puts the
// value into the edit part; saving takes the text.
void DDX_CBString(CDataExchange* dx, UINT id, std::string& value);
void DDX_CBIndex(CDataExchange* dx, UINT id, int& index);
// Hands the control's messages to the member object.
void DDX_Control(CDataExchange* dx, UINT id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual INT_PTR DoModal();
  BOOL Create(UINT templateId, CWnd* parent = nullptr);  // modeless
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = true);
  virtual void DoDataExchange(CDataExchange*) {}
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  UINT TemplateId() const { return templateId_; }

 protected:
  // Builds the window and its controls from the template; sends WM_INITDIALOG.
  BOOL CreateFromTemplate(CWnd* parent, bool child);
  UINT templateId_;
  const DialogTemplate* ownTemplate_ = nullptr;  // used in place of the template id when set
  CWnd* parent_;

 private:
  bool modal_ = false;
  int result_ = 0;
  bool ended_ = false;
};
// A hook that runs instead of the modal loop (tests): the dialog and its controls exist and
// are initialised; the returned id ends it, and IDOK goes through the dialog's own OK handling.
using ModalDialogHook = std::function<int(CDialog&)>;
void SetModalDialogHook(ModalDialogHook hook);
// Builds the controls of a template as children of the window (dialogs and dialog bars).
void CreateDialogControls(CWnd* parent, const DialogTemplate& dt, CSize base = DialogBaseUnits());

// Controls: typed views of a control window; every method works on the control's widget.
class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int check);
};
class CStatic : public CWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The picture of a SS_BITMAP static; the control takes the bitmap's size. Returns the
  // previous one, which the caller deletes.
  CBitmap* SetBitmap(CBitmap* bitmap);
  CBitmap* GetBitmap() const { return bitmap_; }
  // The picture a template named: the control keeps it until it is replaced, then it goes
  // to whoever replaced it.
  void AdoptBitmap(std::unique_ptr<CBitmap> bitmap);

 private:
  CBitmap* bitmap_ = nullptr;
  std::unique_ptr<CBitmap> ownedBitmap_;
};
// Edit control messages; positions count bytes of the text as GetWindowText gives it (a
// multi-line edit's line breaks as CR LF).
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_REPLACESEL = 0x00C2;
class CEdit : public CWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The selection (start == end: the caret) as EM_GETSEL gives it.
  void GetSel(int& start, int& end) const;
  DWORD GetSel() const;
  // The text replaces the selection, or goes in at the caret.
  void ReplaceSel(const char* text, BOOL canUndo = false);
  void SetSel(int start, int end);
  void SetReadOnly(BOOL on = true);
  // At most this many characters can be typed or pasted into a single-line edit.
  void LimitText(int characters);
  // Multi-line edits: the line shown at the top, and scrolling by whole lines.
  int GetFirstVisibleLine() const;
  void LineScroll(int lines);
};
constexpr int CB_ERR = -1, LB_ERR = -1;
class CComboBox : public CWnd {
 public:
  int AddString(const std::string& text);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int SelectString(int startAfter, const std::string& prefix);
  int FindString(int startAfter, const std::string& prefix) const;
  std::string GetLBText(int index) const;
  void ResetContent();
};
constexpr UINT DDL_READWRITE = 0, DDL_DIRECTORY = 0x10;
class CListBox : public CWnd {
 public:
  int AddString(const std::string& text);
  int GetCount() const;
  std::string GetText(int index) const;
  int GetCurSel() const;
  int SetCurSel(int index);
  void ResetContent();
  int DeleteString(int index);  // the count left, LB_ERR for no such line
  // Lines of a list with several selected: whether line index is selected, and selecting it.
  int GetSel(int index) const;
  int SetSel(int index, BOOL select = true);
  void SetTopIndex(int index);  // scrolls the line into view
  // Adds the names in the current directory, or in the folder the wildcard starts with, that
  // match the wildcard (ignoring case); DDL_READWRITE lists ordinary files only. The count added.
  int Dir(UINT attributes, const char* wildcard);
};
class CSliderCtrl : public CWnd {
 public:
  void SetRange(int min, int max, BOOL redraw = false);
  void SetRangeMax(int max, BOOL redraw = false);
  int GetRangeMin() const;
  int GetRangeMax() const;
  void SetPos(int pos);
  int GetPos() const;
  void SetTicFreq(int frequency);
  void SetPageSize(int size);
  int GetPageSize() const;
  void SetThumbLength(int length);
  int GetThumbLength() const;
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  int SetPos(int pos);  // the previous position
  int GetPos() const;
};

// ---- file dialogs ----------------------------------------------------------------------------
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                OFN_ENABLEHOOK = 0x20, OFN_ENABLETEMPLATE = 0x40, OFN_ALLOWMULTISELECT = 0x200,
                OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_NONETWORKBUTTON = 0x20000,
                OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000;
constexpr DWORD OFN_EX_NOPLACESBAR = 0x1;
struct FileDialogCall {
  bool open;
  std::string defaultExtension, fileName, filter;
  DWORD flags;
  std::vector<std::string> chosen;  // filled by the hook: full paths
  class CFileDialog* dialog;        // the dialog asking, for hooks of derived dialogs
};
// A hook that answers a file dialog: true accepts call.chosen.
using FileDialogHook = std::function<bool(FileDialogCall&)>;
void SetFileDialogHook(FileDialogHook hook);
// The size of the dialog record of this system; older systems had a shorter one.
constexpr DWORD kOpenFileNameSize = 152, kOpenFileNameShortSize = 136;
// With OFN_ENABLEHOOK: offered every message of the template's dialog first (the child below
// the explorer dialog, or the old-style dialog itself); non-zero means handled. It hears
// WM_INITDIALOG, with the dialog's record in lParam, after the dialog's own initialisation.
using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct OPENFILENAME {
  DWORD lStructSize = kOpenFileNameSize;
  DWORD FlagsEx = 0;
  UINT templateId = 0;     // with OFN_ENABLETEMPLATE
  std::string initialDir;  // empty: the current directory
  LPOFNHOOKPROC lpfnHook = nullptr;
};
// Why the last file dialog ended without a choice: 0 when the user cancelled, else one of
// these, as the original's common dialogs told it.
constexpr DWORD CDERR_FINDRESFAILURE = 0x0006, CDERR_DIALOGFAILURE = 0xFFFF, FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();
// The dialog runs as one of the framework's own dialogs: with OFN_EXPLORER (or without a
// template) a non-native Qt file dialog, resizable with OFN_ENABLESIZING, keeping its size
// and place in the program's ini, with the template's dialog as a child below it; without
// OFN_EXPLORER and with a template, the old-style dialog built from that template, whose
// controls the framework serves: name box 1152, folder list 1121 (the current folder's path
// from the root, one component a line, then its subfolders; a double click opens a line),
// drive list 1137. The explorer dialog's own controls are file-name box 1148, file-type box
// 1136 and OK (1), reached as items of the child's parent.
class CFileDialog : public CDialog {
 public:
  CFileDialog(BOOL open, const char* defaultExtension = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::string GetPathName() const;   // the first chosen path
  std::string GetFileName() const;   // its name with extension
  std::string GetFileTitle() const;  // its name without extension
  const std::vector<std::string>& GetPathNames() const { return chosen_; }
  // The folder the dialog shows; it stands for the process's current directory, which this
  // system leaves alone.
  std::string GetFolderPath() const;
  DWORD m_flags;
  OPENFILENAME m_ofn;
  // Room for the chosen names, as the original's name buffer: a choice longer than this
  // fails like a cancel.
  size_t m_maxFileBytes = 260;

 protected:
  bool OldStyle() const { return !(m_flags & OFN_EXPLORER) && (m_flags & OFN_ENABLETEMPLATE); }
  bool AnsweredByHook() const { return answeredByHook_; }
  // The old-style dialog shows this folder.
  void ShowFolder(const std::string& folder);
  bool open_;
  std::string defaultExtension_, fileName_, filter_;
  std::vector<std::string> chosen_;

 private:
  friend class FileDialogHost;
  INT_PTR RunExplorer();
  INT_PTR RunOldStyle();
  LRESULT HandleOwnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool answeredByHook_ = false;
  std::string folder_;
  std::vector<std::string> folderLines_;  // the path each line of the folder list opens
  class FileDialogHost* host_ = nullptr;
};
