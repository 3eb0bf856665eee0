// programs/common tree drag: an item of a tree view dragged with the control's drag image to
// another item, the item under the pointer highlighted as the drop target and the tree
// scrolled while the pointer is held near or beyond its top or bottom edge. The program
// decides what a drop does. User-interface thread only; the drag's image list is the drag's.
#pragma once
#include <functional>
#include <memory>

#include "platform/ui/ui.h"

class TreeItemDrag {
 public:
  // The timer of the window that owns the drag, armed to scroll once more.
  static constexpr UINT kScrollTimer = 1100;

  // view: the window that holds the mouse while dragging and hears the tree's mouse
  // messages in the tree's client coordinates (a tree view, or the tree itself).
  TreeItemDrag(CWnd& view, CTreeCtrl& tree) : view_(view), tree_(tree) {}
  ~TreeItemDrag();
  TreeItemDrag(const TreeItemDrag&) = delete;
  TreeItemDrag& operator=(const TreeItemDrag&) = delete;

  // After a left button release: the dragged item and the highlighted item when the pointer
  // was inside the client area (null otherwise). The drag is over when it is called.
  std::function<void(HTREEITEM dragged, HTREEITEM target)> onDrop;

  // Starts dragging the item: its drag image, the tree's tips off, the mouse captured.
  // False when the control gives no drag image.
  bool Begin(HTREEITEM item);
  bool IsDragging() const { return dragging_; }
  HTREEITEM DraggedItem() const { return dragged_; }
  // The window's messages while dragging: moves, the scroll timer, the right button
  // (cancels), the left button's release (drops), a lost capture and the window's end
  // (both cancel). True for the scroll timer, which is the drag's alone; the window's own
  // handling follows every other message.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Ends the drag without a drop.
  void Cancel();

 private:
  void Move(CPoint point);  // client coordinates, not clamped
  void Finish();
  CWnd& view_;
  CTreeCtrl& tree_;
  bool dragging_ = false;
  bool scrollArmed_ = false;
  HTREEITEM dragged_ = nullptr;
  std::unique_ptr<CImageList> image_;
};
