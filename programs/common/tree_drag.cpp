// The tree drag: tracking, edge scrolling by a one-shot timer, cancel and drop.
#include "programs/common/tree_drag.h"

#include <algorithm>

TreeItemDrag::~TreeItemDrag() { Cancel(); }

// The image is made before any state changes, so a failure returns false with no drag running; a
// drag already under way has been cancelled by then.
bool TreeItemDrag::Begin(HTREEITEM item) {
  if (dragging_) Cancel();
  std::unique_ptr<CImageList> image(tree_.CreateDragImage(item));
  if (!image) return false;
  dragged_ = item;
  image_ = std::move(image);
  tree_.GetToolTips()->Activate(false);
  image_->BeginDrag(0, CPoint(0, 0));
  dragging_ = true;
  view_.SetCapture();
  return true;
}

void TreeItemDrag::Move(CPoint point) {
  CRect client;
  tree_.GetClientRect(&client);
  // The inner max keeps the upper bound from falling below the lower one in an empty client area,
  // which std::clamp does not allow.
  const CPoint clamped(std::clamp(point.x, client.left, std::max(client.left, client.right - 1)),
                       std::clamp(point.y, client.top, std::max(client.top, client.bottom - 1)));
  // Hidden while the tree changes, so no trace of it is left in the tree's picture.
  CImageList::DragShowNolock(false);
  if (HTREEITEM hit = tree_.HitTest(clamped)) {
    tree_.SelectDropTarget(hit);
    CRect r;
    tree_.GetItemRect(hit, &r, false);
    const int h = r.bottom - r.top + 1;
    int n = 0;
    // Scrolling starts within about half a row of the edge, where n is 1. With h = 20 and the top
    // at 0, y = -20 gives (0 - 1 + 10 + 20 + 20) / 20 = 2, a period of 100 ms.
    if (point.y - h / 2 < client.top) {
      HTREEITEM before = tree_.GetPrevSiblingItem(hit);
      if (!before) before = tree_.GetParentItem(hit);
      tree_.EnsureVisible(before ? before : hit);
      n = (client.top - 1 + h / 2 - point.y + h) / h;
    } else if (client.bottom < point.y + h / 2) {
      HTREEITEM after = tree_.GetNextSiblingItem(hit);
      if (!after)
        if (HTREEITEM parent = tree_.GetParentItem(hit)) after = tree_.GetNextSiblingItem(parent);
      tree_.EnsureVisible(after ? after : hit);
      n = (point.y - client.bottom - 1 + h / 2 + h) / h;
    }
    // Farther beyond the edge, faster: one item each 200, 100, 66, 50 or 40 ms.
    if (n != 0 && !scrollArmed_) {
      // A pending tick is left alone, so steady mouse moves cannot keep postponing it.
      view_.SetTimer(kScrollTimer, UINT(200 / std::min(n, 5)));
      scrollArmed_ = true;
    }
  }
  if (client.PtInRect(point)) {
    CPoint screen = point;
    tree_.ClientToScreen(&screen);
    CImageList::DragMove(screen);
    CImageList::DragShowNolock(true);
  }
}

void TreeItemDrag::Finish() {
  // The flag goes first: releasing the capture reports a lost capture back to us.
  dragging_ = false;
  // A drag may end after its window has gone, hence the check.
  if (scrollArmed_ && IsWindow(view_.GetSafeHwnd())) view_.KillTimer(kScrollTimer);
  scrollArmed_ = false;
  if (GetCapture() == view_.GetSafeHwnd()) ReleaseCapture();
  CImageList::EndDrag();
  image_.reset();
}

void TreeItemDrag::Cancel() {
  if (!dragging_) return;
  Finish();
  if (IsWindow(tree_.GetSafeHwnd())) {
    tree_.SelectDropTarget(nullptr);
    tree_.GetToolTips()->Activate(true);
  }
}

// Returns true just for the scroll tick; mouse messages are acted on and still passed on to the
// view.
bool TreeItemDrag::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kScrollTimer) {
    // Killed before Move, which arms a new timer if the cursor is still near or beyond an edge.
    if (scrollArmed_) view_.KillTimer(kScrollTimer);
    scrollArmed_ = false;
    if (dragging_) {
      CPoint cursor = GetCursorPos();
      tree_.ScreenToClient(&cursor);
      Move(cursor);
    }
    return true;
  }
  if (!dragging_) return false;
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_MOUSEMOVE:
      Move(point);
      break;
    case WM_RBUTTONDOWN:
    case WM_CAPTURECHANGED:
    case WM_DESTROY:
      Cancel();
      break;
    case WM_LBUTTONUP: {
      CRect client;
      tree_.GetClientRect(&client);
      // Read before Cancel clears the highlight. A release outside the tree gives a null target,
      // and onDrop is still called.
      const HTREEITEM target = client.PtInRect(point) ? tree_.GetDropHilightItem() : nullptr;
      const HTREEITEM dragged = dragged_;
      Cancel();
      // Called last, so the callback finds the drag already over and the capture released.
      if (onDrop) onDrop(dragged, target);
      break;
    }
    default:
      break;
  }
  return false;
}
