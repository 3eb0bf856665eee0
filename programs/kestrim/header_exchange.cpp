/*
 * Moves values between the header dialogs' controls and their members; m_bSaveAndValidate picks
 * the direction, false to show a value and true to read it back. The numeric exchanges report a
 * bad text through FailWith, whose failure flag makes later numeric exchanges of the same pass
 * return at once, so the user gets one such box per pass. The hexadecimal list works by position:
 * an item's index is its value, and FormatHexByte and ParseHexByte translate between that index
 * and the stored text.
 */
#include "programs/kestrim/header_exchange.h"

#include <QComboBox>
#include <QLineEdit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Blanks inside the text stay, so "1 2" is still refused by the numeric readers; a text of blanks
// alone comes back empty.
std::string Trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

void FailWith(CDataExchange* dx, UINT id, const char* text) {
  CWinApp* app = AfxGetApp();
  MessageBox(dx->m_pDlgWnd->GetSafeHwnd(), text, app ? app->m_pszAppName.c_str() : "", MB_ICONWARNING);
  if (CWnd* item = dx->m_pDlgWnd->GetDlgItem(id)) item->SetFocus();
  dx->m_bFailed = true;
}

}  // namespace

std::string FormatHexByte(int value) {
  char text[8];
  // The mask keeps two digits for any int: 256 gives "00" and -1 gives "FF".
  std::snprintf(text, sizeof text, "%02X", unsigned(value) & 0xFF);
  return text;
}

// Reading stops at the first other character: "12a" gives 12, and "-5" gives -5 with sign but 0
// without it.
long long LeadingNumber(const std::string& text, bool sign) {
  size_t i = 0;
  bool negative = false;
  if (sign && i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  // Past a few billion the digits no longer matter to any field, and the sum cannot overflow.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < 100000000000LL) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

void DDX_Integer(CDataExchange* dx, UINT id, long long& value, long long lowest, long long highest) {
  CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
  if (!item || dx->m_bFailed) return;
  if (!dx->m_bSaveAndValidate) {
    item->SetWindowText(std::to_string(value));
    return;
  }
  const std::string text = Trimmed(item->GetWindowText());
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an older ERANGE would otherwise be
  // taken for this text's.
  errno = 0;
  long long read = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
  // The empty test comes first because end is still null then. A leftover character, as in "12a",
  // refuses the whole text.
  if (text.empty() || *end) return FailWith(dx, id, "整数を入力してください。");
  // Out of range of the reading itself: the nearest bound does.
  if (errno == ERANGE) read = text[0] == '-' ? lowest : highest;
  value = read < lowest ? lowest : read > highest ? highest : read;
}

std::string FormatReal(double value) {
  char text[40];
  // Fifteen digits hide binary rounding: 261626 * 0.001 shows as 261.626.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// value is written only on success, so a refused text leaves the caller's number as it was.
bool ReadReal(CWnd* dialog, UINT id, double& value) {
  CWnd* item = dialog->GetDlgItem(id);
  if (!item) return false;
  const std::string text = Trimmed(item->GetWindowText());
  if (text.empty()) return false;
  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan" and turns "1e999" into infinity; isfinite refuses all three.
  if (*end || !std::isfinite(read)) return false;
  value = read;
  return true;
}

void DDX_Real(CDataExchange* dx, UINT id, double& value) {
  CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
  if (!item || dx->m_bFailed) return;
  if (!dx->m_bSaveAndValidate) {
    item->SetWindowText(FormatReal(value));
    return;
  }
  if (!ReadReal(dx->m_pDlgWnd, id, value)) FailWith(dx, id, "数値を入力してください。");
}

void KeptTexts::Exchange(CDataExchange* dx, UINT id, std::string& value, int limit) {
  CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
  if (!item) return;
  if (!dx->m_bSaveAndValidate) {
    item->SetWindowText(CutToBytes(value, size_t(limit)));
    DDV_MaxChars(dx, id, value, limit);
    // The shown text is read back from the control, so anything the control altered stands on both
    // sides of the later comparison.
    kept_[id] = {value, item->GetWindowText()};
    return;
  }
  const std::string shown = item->GetWindowText();
  auto k = kept_.find(id);
  value = k != kept_.end() && k->second.shown == shown ? k->second.value : CutToBytes(shown, size_t(limit));
}

// The list must be empty beforehand, or index and value part and DDX_HexList stores the wrong
// byte.
void FillHexList(CWnd* dialog, UINT id) {
  auto* combo = static_cast<CComboBox*>(dialog->GetDlgItem(id));
  if (!combo) return;
  for (int i = 0; i < 256; ++i) combo->AddString(FormatHexByte(i));
}

void FillSixteenList(CWnd* dialog, UINT id) {
  auto* combo = static_cast<CComboBox*>(dialog->GetDlgItem(id));
  if (!combo) return;
  for (int i = 0; i < 16; ++i) combo->AddString(std::to_string(i));
}

// "7F" and "7f" both give 7 * 16 + 15 = 127.
int ParseHexByte(const std::string& text) {
  if (text.size() != 2) return -1;
  int value = 0;
  for (const char c : text) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

void DDX_HexList(CDataExchange* dx, UINT id, std::string& value) {
  auto* combo = static_cast<CComboBox*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (!combo) return;
  if (dx->m_bSaveAndValidate) {
    const int index = combo->GetCurSel();
    // With nothing selected the index is negative and value keeps its old text.
    if (index >= 0) value = FormatHexByte(index);
    return;
  }
  combo->SetCurSel(ParseHexByte(value));
}

void EnableControls(CWnd* dialog, const UINT* ids, size_t count, bool on) {
  for (size_t i = 0; i < count; ++i)
    if (CWnd* item = dialog->GetDlgItem(ids[i])) item->EnableWindow(on);
}
