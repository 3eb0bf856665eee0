// platform/ui property sheets: a modal sheet with a tab per page and OK, cancel and apply
// buttons; pages are child dialogs from their own templates, created when first shown, that
// keep their values in members through their data exchange. Also the length limit of a
// page's texts. User-interface thread only; the caller owns the pages.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"

class QTabBar;

constexpr UINT AFX_IDC_TAB_CONTROL = 0x3020, ID_APPLY_NOW = 0x3021;
// The help command of a sheet's help button.
constexpr UINT ID_SHEET_HELP = 0xE146;

// The framework's property page. Its window exists while the sheet shows it or showed it.
class CPropertyPageZem : public CDialog {
 public:
  explicit CPropertyPageZem(UINT templateId) : CDialog(templateId) {}
  // Becoming the shown page, and leaving it: leaving saves the controls into the values and
  // refuses when that fails.
  virtual BOOL OnSetActive() { return true; }
  virtual BOOL OnKillActive() { return UpdateData(true); }
  // The sheet's OK and cancel end the sheet; a page has nothing of its own to end.
  void OnOK() override {}
  void OnCancel() override {}
  std::string GetCaption() const;

 private:
  friend class CPropertySheet;
  BOOL CreatePage(CWnd* sheet, CPoint at);
};

class CPropertySheet : public CDialog {
 public:
  explicit CPropertySheet(const char* caption, CWnd* parent = nullptr, UINT selectPage = 0);
  void AddPage(CPropertyPageZem* page) { pages_.push_back(page); }
  // A help button after the others, which sends ID_SHEET_HELP to the sheet; set before DoModal.
  void EnableHelpButton() { hasHelp_ = true; }
  INT_PTR DoModal() override;
  int GetPageCount() const { return int(pages_.size()); }
  CPropertyPageZem* GetPage(int index) const;
  int GetActiveIndex() const { return active_; }
  CPropertyPageZem* GetActivePage() const { return GetPage(active_); }
  // Leaves the shown page (which may refuse) and shows the other one, creating it first.
  BOOL SetActivePage(int index);
  QTabBar* TabBar() const { return tabs_; }
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  std::string caption_;
  std::vector<CPropertyPageZem*> pages_;
  int active_ = -1;
  UINT startPage_;
  bool hasHelp_ = false;
  DialogTemplate template_;
  CPoint pageOrigin_;
  QTabBar* tabs_ = nullptr;
};

// Loading tells the edit or combo box its text limit in bytes; saving cuts a longer text at
// the last whole character within the limit.
void DDV_MaxChars(CDataExchange* dx, UINT id, std::string& value, int limit);
// The longest start of the text that is at most limit bytes and ends on a character boundary.
std::string CutToBytes(const std::string& text, size_t limit);
