/*
 * Keeps controls in place while their window is resized. Recording stores each control's gap to
 * the window's right and bottom edges, and applying turns the gaps back into positions, so
 * recording must come first with the same ids in the same order.
 */
#include "player/common/control_anchoring.h"

void RecordControlMargins(CWnd* dialog, const UINT* ids, CPoint* margins, int count) {
  CRect outer;
  dialog->GetWindowRect(&outer);
  for (int i = 0; i < count; ++i) {
    CWnd* control = dialog->GetDlgItem(ids[i]);
    if (!control) continue;
    CRect r;
    control->GetWindowRect(&r);
    margins[i] = CPoint(outer.right - r.right, outer.bottom - r.bottom);
  }
}

void ApplyControlMargins(CWnd* dialog, const UINT* ids, const CPoint* margins, const int* anchors,
                         int count) {
  CRect outer;
  dialog->GetWindowRect(&outer);
  for (int i = 0; i < count; ++i) {
    CWnd* control = dialog->GetDlgItem(ids[i]);
    if (!control) continue;
    CRect r;
    control->GetWindowRect(&r);
    const int right = outer.right - margins[i].x;
    // With the window 40 wider, a moving control gets 40 added to both left and right and keeps
    // its width; a stretching one only gains on the right.
    if (!(anchors[i] & kAnchorStretchX)) r.left += right - r.right;
    r.right = right;
    const int bottom = outer.bottom - margins[i].y;
    if (!(anchors[i] & kAnchorStretchY)) r.top += bottom - r.bottom;
    r.bottom = bottom;
    // The sums above are in screen coordinates, but a child is moved in its parent's client
    // coordinates.
    dialog->ScreenToClient(&r);
    control->MoveWindow(r, false);
    control->Invalidate(true);
  }
}

void TrackParentClientEdge(CWnd* parent, CPoint* lastSeen, CWnd* dialog, CPoint* margins) {
  CRect client;
  parent->GetClientRect(&client);
  CPoint bottomRight(client.right, client.bottom);
  parent->ClientToScreen(&bottomRight);
  CRect own;
  dialog->GetWindowRect(&own);
  const CPoint d(bottomRight.x - own.right, bottomRight.y - own.bottom);
  // A zero lastSeen means no earlier gap, so the first call only stores one. Later, a gap
  // shrinking from 10 to 4 adds 6 to each margin.
  if (!(*lastSeen == CPoint()) && !(*lastSeen == d)) {
    // The count is fixed, so margins must hold at least seven entries.
    for (int i = 0; i < 7; ++i) {
      margins[i].x += lastSeen->x - d.x;
      margins[i].y += lastSeen->y - d.y;
    }
  }
  *lastSeen = d;
}
