// Keeps the controls of a resizable dialog in place relative to its right and bottom edges.
// User-interface thread.
#pragma once
#include "platform/ui/ui.h"

// Anchor flags of a control: bit 0 stretches it horizontally (else it moves with the right
// edge), bit 1 the same vertically.
constexpr int kAnchorStretchX = 1, kAnchorStretchY = 2;

// margins[i] := distance of control i's right and bottom edges from the dialog's.
void RecordControlMargins(CWnd* dialog, const UINT* ids, CPoint* margins, int count);
// Moves or stretches each control so that its right and bottom edges keep their margins.
void ApplyControlMargins(CWnd* dialog, const UINT* ids, const CPoint* margins, const int* anchors, int count);
// For a dialog inside a parent that resizes it: when the parent's client edges moved relative
// to the dialog, the seven margins follow them, so that the controls keep their distance from
// the parent's edges rather than from the dialog's own.
void TrackParentClientEdge(CWnd* parent, CPoint* lastSeen, CWnd* dialog, CPoint* margins);
