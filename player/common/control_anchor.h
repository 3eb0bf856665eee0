// Control anchoring of resizable dialogs and bars: each control keeps its distance to the
// window's right and bottom edges, and either stretches with them or moves with them.
// User-interface thread.
#pragma once
#include "platform/ui/ui.h"

// Anchor flag bits: the control stretches horizontally (bit 0) or vertically (bit 1); a clear
// bit moves it with that edge instead.
constexpr int kAnchorStretchX = 1, kAnchorStretchY = 2;

// margins[i] := the distance of control ids[i]'s right and bottom edges from the window's.
void RecordControlMargins(CWnd* dialog, const UINT* ids, CPoint* margins, int count);
// Puts the controls back at their recorded distances from the window's current edges.
void ApplyControlMargins(CWnd* dialog, const UINT* ids, const CPoint* margins, const int* anchors, int count);
