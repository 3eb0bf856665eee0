// Property sheets: the sheet's window is made from a template built for its pages' sizes;
// the tab bar switches pages, the buttons end the sheet.
#include "platform/ui/property_sheet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabBar>
#include <algorithm>

#include "platform/ui/ui_internal.h"

namespace {

// Dialog units around the pages and of the buttons below them.
constexpr int kMargin = 7, kTabHeight = 14, kButtonWidth = 50, kButtonHeight = 14, kButtonGap = 4;

}  // namespace

// Used as the page's tab title; a page without a template or caption gets an empty one.
std::string CPropertyPageZem::GetCaption() const {
  const DialogTemplate* t = FindDialogTemplate(TemplateId());
  return t && t->caption ? t->caption : "";
}

// An existing window is kept, so a page shown again still has its controls as they were left.
BOOL CPropertyPageZem::CreatePage(CWnd* sheet, CPoint at) {
  if (GetSafeHwnd()) return true;
  if (!CreateFromTemplate(sheet, true)) return false;
  GetWidget()->move(at.x, at.y);
  return true;
}

// Template id 0 because the template is only built in DoModal, once the pages are known.
CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT selectPage)
    : CDialog(0, parent), caption_(caption ? caption : ""), startPage_(selectPage) {}

CPropertyPageZem* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

INT_PTR CPropertySheet::DoModal() {
  int cx = 0, cy = 0;
  for (CPropertyPageZem* page : pages_)
    if (const DialogTemplate* t = FindDialogTemplate(page->TemplateId())) {
      cx = std::max(cx, t->cx);
      cy = std::max(cy, t->cy);
    }
  const int buttons = hasHelp_ ? 4 : 3;
  // Wide enough for the widest page or the button row, whichever is larger. A page 180 wide with
  // three buttons: the row needs 3 * 50 + 2 * 4 = 158, so the width is 180 + 14 = 194. The row
  // starts at 29 and ends at 187, one margin from the right edge.
  const int width = std::max(cx, buttons * kButtonWidth + (buttons - 1) * kButtonGap) + 2 * kMargin;
  const int buttonsTop = kMargin + kTabHeight + cy + kMargin;
  const int height = buttonsTop + kButtonHeight + kMargin;
  const DWORD button = WS_VISIBLE | WS_TABSTOP;
  int x = width - kMargin - buttons * kButtonWidth - (buttons - 1) * kButtonGap;
  template_ = {caption_.c_str(), 0, 0, width, height, WS_POPUP | WS_CAPTION | WS_SYSMENU, {}};
  template_.items.push_back(
      {IDOK, "BUTTON", "OK", x, buttonsTop, kButtonWidth, kButtonHeight, BS_DEFPUSHBUTTON | button});
  x += kButtonWidth + kButtonGap;
  template_.items.push_back(
      {IDCANCEL, "BUTTON", "キャンセル", x, buttonsTop, kButtonWidth, kButtonHeight, BS_PUSHBUTTON | button});
  x += kButtonWidth + kButtonGap;
  template_.items.push_back({ID_APPLY_NOW, "BUTTON", "適用(&A)", x, buttonsTop, kButtonWidth, kButtonHeight,
                             BS_PUSHBUTTON | button | WS_DISABLED});
  x += kButtonWidth + kButtonGap;
  if (hasHelp_)
    template_.items.push_back({ID_SHEET_HELP, "BUTTON", "ヘルプ", x, buttonsTop, kButtonWidth, kButtonHeight,
                               BS_PUSHBUTTON | button});
  const CRect origin = DialogUnitsToPixels(kMargin, kMargin + kTabHeight, 0, 0);
  pageOrigin_ = origin.TopLeft();
  // Cleared for a repeated DoModal: with an old index left here, SetActivePage would take that
  // page as already shown and never create it.
  active_ = -1;
  tabs_ = nullptr;
  ownTemplate_ = &template_;
  const INT_PTR result = CDialog::DoModal();
  ownTemplate_ = nullptr;
  tabs_ = nullptr;
  return result;
}

BOOL CPropertySheet::OnInitDialog() {
  const CRect tabArea = DialogUnitsToPixels(kMargin, kMargin, template_.cx - 2 * kMargin, kTabHeight);
  tabs_ = new QTabBar(GetClientWidget());
  tabs_->setGeometry(tabArea.left, tabArea.top, tabArea.Width(), tabArea.Height());
  tabs_->setFont(ui_internal::DialogFont());
  tabs_->setExpanding(false);
  tabs_->setDrawBase(true);
  for (CPropertyPageZem* page : pages_) tabs_->addTab(QString::fromStdString(page->GetCaption()));
  tabs_->show();
  // A refused switch puts the tab back. If page 0 is shown and refuses a click on tab 2, the bar
  // returns to 0 with signals blocked, so this handler does not run again.
  QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this](int index) {
    if (index != active_ && !SetActivePage(index)) {
      const QSignalBlocker quiet(tabs_);
      tabs_->setCurrentIndex(active_);
    }
  });
  SetActivePage(int(startPage_) < GetPageCount() ? int(startPage_) : 0);
  return true;
}

BOOL CPropertySheet::SetActivePage(int index) {
  CPropertyPageZem* next = GetPage(index);
  if (!next || !GetSafeHwnd()) return false;
  if (index == active_) return true;
  if (CPropertyPageZem* shown = GetActivePage()) {
    // The shown page is asked before anything changes, so a refusal leaves it visible and active.
    if (!shown->OnKillActive()) return false;
    shown->ShowWindow(SW_HIDE);
  }
  if (!next->CreatePage(this, pageOrigin_)) return false;
  active_ = index;
  if (tabs_ && tabs_->currentIndex() != index) {
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(index);
  }
  // Runs before ShowWindow, so a page can bring its controls up to date first.
  next->OnSetActive();
  next->ShowWindow(SW_SHOW);
  return true;
}

// Only the shown page still has unsaved controls, as the others saved when they were left. If it
// refuses, no page gets OnOK and the sheet stays open. Pages that were never shown have no window
// and are skipped.
void CPropertySheet::OnOK() {
  if (CPropertyPageZem* shown = GetActivePage())
    if (!shown->OnKillActive()) return;
  for (CPropertyPageZem* page : pages_)
    if (page->GetSafeHwnd()) page->OnOK();
  EndDialog(IDOK);
}

// With "aé" (bytes 61 C3 A9) and limit 2, the byte at 2 is a continuation, so the end steps back
// to 1 and "a" remains. Reading text[end] stays in range because the text is longer than the
// limit.
std::string CutToBytes(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Back to the start of the character that the limit splits (UTF-8 continuation bytes).
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Saving cuts the value itself, so the call belongs after the exchange that reads the control into
// it. A negative limit then counts as 0.
void DDV_MaxChars(CDataExchange* dx, UINT id, std::string& value, int limit) {
  CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
  if (dx->m_bSaveAndValidate) {
    value = CutToBytes(value, size_t(std::max(0, limit)));
    return;
  }
  if (!item) return;
  QLineEdit* edit = qobject_cast<QLineEdit*>(item->GetWidget());
  // A combo box that is not editable has no line edit, so no limit is set on it.
  if (auto* combo = qobject_cast<QComboBox*>(item->GetWidget())) edit = combo->lineEdit();
  // Qt counts UTF-16 units here while saving counts bytes. With limit 4 the user can type four
  // "é", 8 bytes, and saving keeps two.
  if (edit) edit->setMaxLength(limit);
}
