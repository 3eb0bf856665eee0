/*
 * Margins are recorded once from the laid-out dialog and applied again after each resize, by
 * index, so ids, margins and anchors must keep the same order. TrackParentClientEdge changes the
 * recorded margins in between, before they are applied.
 */
#include "programs/common/control_anchoring.h"

#include <QWidget>
#include <algorithm>

namespace {

// A control's rectangle in its window's client coordinates, and the window's client size:
// the distances to the edges are the same as between the window rectangles.
CRect ControlRect(CWnd* control) {
  const QWidget* w = control->GetWidget();
  return CRect(w->x(), w->y(), w->x() + w->width(), w->y() + w->height());
}

CSize ClientSize(CWnd* dialog) {
  CRect r;
  dialog->GetClientRect(&r);
  return r.Size();
}

}  // namespace

void RecordControlMargins(CWnd* dialog, const UINT* ids, CPoint* margins, int count) {
  const CSize size = ClientSize(dialog);
  for (int i = 0; i < count; ++i) {
    CWnd* control = dialog->GetDlgItem(ids[i]);
    if (!control) continue;
    const CRect r = ControlRect(control);
    // In a client area 200 wide, a control from 150 to 190 gets a right margin of 10.
    margins[i] = CPoint(size.cx - r.right, size.cy - r.bottom);
  }
}

void ApplyControlMargins(CWnd* dialog, const UINT* ids, const CPoint* margins, const int* anchors,
                         int count) {
  const CSize size = ClientSize(dialog);
  for (int i = 0; i < count; ++i) {
    CWnd* control = dialog->GetDlgItem(ids[i]);
    if (!control) continue;
    CRect r = ControlRect(control);
    const int right = size.cx - margins[i].x, bottom = size.cy - margins[i].y;
    // If that area grows to 240, the right edge belongs at 230: a moving control shifts by 40 to
    // start at 190, a stretching one still starts at 150.
    if (!(anchors[i] & kAnchorStretchX)) r.left += right - r.right;
    if (!(anchors[i] & kAnchorStretchY)) r.top += bottom - r.bottom;
    // A dialog too small for a stretched control gives it zero width, not a negative one.
    r.right = std::max(r.left, right);
    r.bottom = std::max(r.top, bottom);
    control->GetWidget()->setGeometry(r.left, r.top, r.Width(), r.Height());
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
  // A zero lastSeen counts as not measured yet, so the first call only records the distance.
  if (!(*lastSeen == CPoint()) && !(*lastSeen == d)) {
    for (int i = 0; i < 7; ++i) {
      // If the distance goes from -10 to -20, the dialog reaches 10 further past the parent's edge
      // and the margin grows by 10.
      margins[i].x += lastSeen->x - d.x;
      margins[i].y += lastSeen->y - d.y;
    }
  }
  *lastSeen = d;
}
