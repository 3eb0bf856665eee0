// The About box of the windowed programs: the program's icon, a line with its name and
// version, a second line, and OK. Each program puts the template into its resources under
// IDD with its own lines. User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class CAboutBox : public CDialog {
 public:
  static constexpr UINT IDD = 100;
  explicit CAboutBox(CWnd* parent) : CDialog(IDD, parent) {}
  // The template with the icon of resource 128; the lines are kept by the caller.
  static DialogTemplate Template(const char* nameAndVersion, const char* secondLine);
};
