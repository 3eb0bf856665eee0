/*
 * Chooses between two volume windows by letting the first button-up wait in a message loop; a
 * button-up after a double click runs nested inside it, opens the mixer and sets doubleHandled_ to
 * end the wait.
 */
#include "programs/common/tray_clicks.h"

#include <QApplication>

#include "platform/shell/shell.h"

void TrayClicks::OnLeftButtonUp(HWND self) {
  if (doubleSeen_) {
    doubleSeen_ = false;
    doubleHandled_ = true;
    ShellExecute(nullptr, "open", "sndvol.exe", "-m 77530622", nullptr, SW_SHOW);
    return;
  }
  const uint32_t start = GetTickCount();
  const uint32_t limit = uint32_t(QApplication::doubleClickInterval());
  // The window is asked whether it still exists before each look at this object.
  while (GetTickCount() - start < limit && IsWindow(self) && !doubleHandled_) {
    PumpMessage();
    Sleep(10);
  }
  if (!IsWindow(self)) return;
  if (doubleHandled_) {
    doubleHandled_ = false;
    return;
  }
  // The double click's own button-up is still to come and will act.
  if (doubleSeen_) return;
  ShellExecute(nullptr, "open", "sndvol.exe", "-f 77530623", nullptr, SW_SHOW);
}
