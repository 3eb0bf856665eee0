// What the correction dialogs share in their controls: real numbers read as the user types
// them and written back without disturbing the typing. User-interface thread.
#pragma once
#include "platform/ui/ui.h"

// The real number the edit's text begins with ("%lf"); NaN when it begins with none.
double ReadLeadingReal(CWnd* dialog, UINT id);
// Shows the value with 15 significant digits, writing only when the text differs. While the
// user types into the edit (`typing`), a text of which the value's is a leading part (a
// trailing zero or point still to come) stays as it is, with its caret.
void ShowReal(CWnd* dialog, UINT id, double value, bool typing);
