#include "programs/kestrim/correction_controls.h"

#include <cmath>
#include <cstdio>

double ReadLeadingReal(CWnd* dialog, UINT id) {
  CWnd* item = dialog->GetDlgItem(id);
  double value = 0;
  if (!item || std::sscanf(item->GetWindowText().c_str(), "%lf", &value) != 1) return std::nan("");
  return value;
}

void ShowReal(CWnd* dialog, UINT id, double value, bool typing) {
  CWnd* item = dialog->GetDlgItem(id);
  if (!item) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", 15, value);
  const std::string shown = item->GetWindowText();
  if (shown == text || (typing && shown.compare(0, std::string(text).size(), text) == 0)) return;
  item->SetWindowText(text);
}
