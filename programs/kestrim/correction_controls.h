// What the correction dialogs share in their controls: real numbers read as the user types
// them and written back without disturbing the typing. User-interface thread.
#pragma once
#include <string>

#include "platform/ui/ui.h"

// The real number the edit's text begins with ("%lf"); NaN when it begins with none.
double ReadLeadingReal(CWnd* dialog, UINT id);
// printf's "%.*f" rounded to nearest whatever rounding mode the thread runs in (the engine's
// is toward zero, which would cut 0.7509765625 to "0.750976").
std::string FormatFixed(double value, int decimals);
// Shows the value with 15 significant digits, writing only when the text differs.
void ShowReal(CWnd* dialog, UINT id, double value);
