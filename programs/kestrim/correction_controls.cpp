/*
 * Moves real numbers between dialog edits and doubles, leaving the thread's rounding mode as it
 * was found.
 */
#include "programs/kestrim/correction_controls.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

double ReadLeadingReal(CWnd* dialog, UINT id) {
  CWnd* item = dialog->GetDlgItem(id);
  double value = 0;
  // A missing control also gives NaN, while "12.5abc" gives 12.5.
  if (!item || std::sscanf(item->GetWindowText().c_str(), "%lf", &value) != 1) return std::nan("");
  return value;
}

std::string FormatFixed(double value, int decimals) {
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::fesetround(mode);
  return text;
}

void ShowReal(CWnd* dialog, UINT id, double value) {
  CWnd* item = dialog->GetDlgItem(id);
  if (!item) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", 15, value);
  // Skipping equal text avoids a needless change to the edit while the user types.
  if (item->GetWindowText() != text) item->SetWindowText(text);
}
