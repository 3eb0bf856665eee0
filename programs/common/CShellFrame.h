// The frame the windowed programs of the suite share: the palette of displays that work
// through one, from which the bars and pictures take their colours. User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class CShellFrame : public CFrameWnd {
 public:
  // Empty on true-colour displays.
  CPalette m_palette;
};
