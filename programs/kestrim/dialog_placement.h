// Where a dialog was when it last closed: the creator of a dialog keeps one record per
// dialog kind for the run, so the dialog reopens at the same place. Nothing is stored
// between runs. User-interface thread only.
#pragma once
#include "platform/ui/types.h"

struct DialogPlacement {
  int empty = 1;  // not 0: nothing stored yet
  CRect rect;     // the window's normal rectangle, screen coordinates
};
