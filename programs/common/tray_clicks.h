// The clicks on a player program's tray icon: a double click opens the volume mixer, a
// single click opens the small volume control once the double-click time has passed
// without a second click. User-interface thread; one per tray icon, owned by its window.
#pragma once
#include "platform/ui/ui.h"

class TrayClicks {
 public:
  // Left button up on the icon of window `self`. It may wait out the double-click time,
  // serving messages meanwhile, during which the window (and this object) may go.
  void OnLeftButtonUp(HWND self);
  void OnLeftDoubleClick() { doubleSeen_ = true; }

 private:
  bool doubleSeen_ = false;
  bool doubleHandled_ = false;
};
