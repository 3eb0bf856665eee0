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
void CreateDialogControls(CWnd* parent, const DialogTemplate& dt);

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
class CEdit : public CWnd {
 public:
  void SetSel(int start, int end);
  void SetReadOnly(BOOL on = true);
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
  // Adds the names in the current directory that match the wildcard (ignoring case);
  // DDL_READWRITE lists ordinary files only. The count of names added.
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
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_ENABLETEMPLATE = 0x40,
                OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
                OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000;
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
class CFileDialog : public CDialog {
 public:
  CFileDialog(BOOL open, const char* defaultExtension = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  std::string GetPathName() const;   // the first chosen path
  std::string GetFileName() const;   // its name with extension
  std::string GetFileTitle() const;  // its name without extension
  const std::vector<std::string>& GetPathNames() const { return chosen_; }
  DWORD m_flags;
  // Room for the chosen names, as the original's name buffer: a choice longer than this
  // fails like a cancel.
  size_t m_maxFileBytes = 260;

 protected:
  bool open_;
  std::string defaultExtension_, fileName_, filter_;
  std::vector<std::string> chosen_;
};
