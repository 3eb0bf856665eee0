/*
 * Builds the About box template shared by the programs, with the caller's two lines beside the
 * icon and OK as the default button, so that Enter presses it.
 */
#include "programs/common/CAboutBox.h"

DialogTemplate CAboutBox::Template(const char* nameAndVersion, const char* secondLine) {
  return {"バージョン情報",
          0,
          0,
          180,
          60,
          WS_POPUP | WS_CAPTION | WS_SYSMENU,
          {{0, "STATIC", "#128", 10, 10, 20, 20, SS_ICON | WS_VISIBLE},
           {0, "STATIC", nameAndVersion, 40, 10, 130, 12, SS_LEFT | WS_VISIBLE},
           {0, "STATIC", secondLine, 40, 24, 130, 12, SS_LEFT | WS_VISIBLE},
           {IDOK, "BUTTON", "OK", 130, 40, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP}}};
}
