// The tree control over QTreeWidget: the control decides expansion, selection, the drop
// highlight and label editing itself, so that every change the user or the program makes
// passes through the notifications the parent may answer, and the tree view around it.
#include "platform/ui/tree_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QTreeWidget>

#include "platform/ui/ui_internal.h"

using namespace ui_internal;

namespace {

// Shows a Win32-style tree through a QTreeWidget while the control itself decides what changes. Qt
// events enter TreeWidget, which forwards the mouse to the control and then calls the same Expand,
// SelectItem and SelectDropTarget that programs call, so both routes send the same notifications.
// Items are known outside by handles: items_ leads from handle to item, and each item carries its
// handle in a data role. A notification handler may delete items or destroy the window, so handles
// are looked up again after a notification instead of keeping item pointers.
constexpr int kHandleRole = Qt::UserRole, kDataRole = Qt::UserRole + 1, kImageRole = Qt::UserRole + 2,
              kSelectedImageRole = Qt::UserRole + 3;
// Handles count up across every tree of the process, so no handle is ever given out twice.
uintptr_t nextItemHandle = 0x1000;

// Qt leaves the button just released out of buttons(), so a WM_LBUTTONUP carries no MK_LBUTTON, as
// in Win32.
WPARAM MouseKeysOf(const QMouseEvent* e) {
  WPARAM keys = 0;
  if (e->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
  if (e->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// The widget half of the control: it interprets mouse and keys, and leaves each change of state to
// CTreeCtrl. Its mouse handlers do not call those of QTreeWidget, which would select and expand
// without asking the parent.
class TreeWidget : public QTreeWidget {
 public:
  TreeWidget(QWidget* parent, DWORD style) : QTreeWidget(parent), style_(style) {
    setColumnCount(1);
    header()->hide();
    header()->setStretchLastSection(true);
    setFrameShape(QFrame::NoFrame);
    setFont(DialogFont());
    setIconSize(QSize(16, 16));
    setRootIsDecorated(style & TVS_LINESATROOT);
    setItemsExpandable(true);
    // Expansion by double click is done in mouseDoubleClickEvent through Expand, so that the
    // parent is asked first.
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    // Qt's own label editor stays off; EditLabel opens one that reports to the parent.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);
    setUniformRowHeights(true);
    setMouseTracking(false);
    QPalette p = palette();
    // Without the style the selection disappears while the tree does not have the focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
      p.setColor(
          QPalette::Inactive, role,
          (style & TVS_SHOWSELALWAYS)
              ? p.color(QPalette::Active, role)
              : p.color(QPalette::Active, role == QPalette::Highlight ? QPalette::Base : QPalette::Text));
    setPalette(p);
    // Changes that Qt makes itself, such as moving by arrow key, arrive here too. The action tells
    // the parent what caused them.
    connect(this, &QTreeWidget::currentItemChanged, this, [this] {
      if (CTreeCtrl* tree = Control()) tree->NotifySelectionChange(action_);
    });
  }
  // Null when the widget has no tree control attached, so each caller checks before use.
  CTreeCtrl* Control() const { return dynamic_cast<CTreeCtrl*>(WindowOfWidget(this)); }
  DWORD style_;
  // The cause reported with the next selection change. It is set just around the call that selects
  // and put back afterwards, so a change by program reads as unknown.
  UINT action_ = TVC_UNKNOWN;

  // Where a point of the viewport lies on its row.
  UINT PartAt(const QPoint& p, QTreeWidgetItem** hit) const {
    QTreeWidgetItem* item = itemAt(p);
    if (hit) *hit = item;
    if (!item) {
      // Outside any row the vertical position is tested first, so a point both above and left of
      // the viewport counts as above.
      const QRect r = viewport()->rect();
      if (p.y() < 0) return TVHT_ABOVE;
      if (p.y() >= r.height()) return TVHT_BELOW;
      if (p.x() < 0) return TVHT_TOLEFT;
      if (p.x() >= r.width()) return TVHT_TORIGHT;
      return TVHT_NOWHERE;
    }
    // The rectangle starts behind the indentation, where the icon is drawn. With a left edge of 40
    // and an indentation of 20, x 20 to 39 is the button if the item has children; smaller x is
    // indentation.
    const QRect r = visualItemRect(item);
    if (p.x() < r.left())
      return p.x() >= r.left() - indentation() && item->childCount() > 0 ? TVHT_ONITEMBUTTON
                                                                         : TVHT_ONITEMINDENT;
    // The icon takes its width plus a gap of 4. With a left edge of 40, a 16-pixel icon and 50
    // pixels of text, the icon covers 40 to 59 and the label 60 to 115; the rest of the row lies
    // to the right of the item.
    const int icon = item->icon(0).isNull() ? 0 : iconSize().width() + 4;
    if (p.x() < r.left() + icon) return TVHT_ONITEMICON;
    if (p.x() < r.left() + icon + fontMetrics().horizontalAdvance(item->text(0)) + 6) return TVHT_ONITEMLABEL;
    return TVHT_ONITEMRIGHT;
  }

 protected:
  // The mouse message goes to the control (and from there to a view around it) before the
  // control does its own part; false when the window went away meanwhile.
  bool Forward(UINT message, QMouseEvent* e) {
    // Handlers may destroy this widget during the call. The guarded pointer then turns null, and a
    // false result tells the event method to touch nothing more.
    QPointer<TreeWidget> self(this);
    if (CTreeCtrl* tree = Control()) {
      const QPoint p = e->position().toPoint();
      tree->WindowProc(message, MouseKeysOf(e), MAKELPARAM(p.x(), p.y()));
    }
    return self && Control();
  }
  void mousePressEvent(QMouseEvent* e) override {
    const bool right = e->button() == Qt::RightButton;
    if (!Forward(right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, e)) return;
    CTreeCtrl* tree = Control();
    QTreeWidgetItem* item = nullptr;
    const UINT part = PartAt(e->position().toPoint(), &item);
    if (right) {
      // The pressed row is highlighted as a drop target, which leaves the real selection alone.
      // The handle is kept so that the release can tell whether the highlight is still this one.
      rightItem_ = item ? tree->HandleOf(item) : nullptr;
      tree->SelectDropTarget(rightItem_);
      return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressed_ = nullptr;
    if (part == TVHT_ONITEMBUTTON) {
      // A press on the button only toggles: pressed_ stays null, so neither a drag nor a selection
      // can follow from it.
      tree->Expand(tree->HandleOf(item), TVE_TOGGLE);
      return;
    }
    if (!item) return;
    // The item is selected when the button comes up without a drag: dragging an item leaves
    // the selection where it was.
    pressed_ = tree->HandleOf(item);
    pressAt_ = e->position().toPoint();
    dragSent_ = false;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!Forward(WM_MOUSEMOVE, e)) return;
    // One press starts at most one drag, and only if it began on an item.
    if (!(e->buttons() & Qt::LeftButton) || !pressed_ || dragSent_) return;
    // The distance is the sum of both axes: with a limit of 10, a move of 6 across and 4 down
    // already starts the drag.
    if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    CTreeCtrl* tree = Control();
    // Set before the notification, because the parent may run its whole drag inside it, and
    // further moves must not start a second one.
    dragSent_ = true;
    // The item may have been deleted since the press; its handle then no longer resolves.
    if (!tree->ItemOf(pressed_)) return;
    NMTREEVIEW begin;
    begin.itemNew.hItem = pressed_;
    begin.itemNew.lParam = LPARAM(tree->GetItemData(pressed_));
    // The parent gets the point of the press, not the current one, so that it can place the drag
    // image relative to the item.
    begin.ptDrag = CPoint(pressAt_.x(), pressAt_.y());
    SendNotify(tree, TVN_BEGINDRAG, &begin.hdr);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool right = e->button() == Qt::RightButton;
    if (!Forward(right ? WM_RBUTTONUP : WM_LBUTTONUP, e)) return;
    if (!right) {
      // A press that turned into a drag selects nothing on release.
      const HTREEITEM clicked = dragSent_ ? nullptr : pressed_;
      pressed_ = nullptr;
      if (CTreeCtrl* tree = Control(); tree && clicked) {
        action_ = TVC_BYMOUSE;
        tree->SelectItem(clicked);
        action_ = TVC_UNKNOWN;
      }
      return;
    }
    QPointer<TreeWidget> self(this);
    CTreeCtrl* tree = Control();
    NMHDR click;
    const LRESULT handled = SendNotify(tree, NM_RCLICK, &click);
    if (!self || !Control()) return;
    // The highlight marks the item only while its parent answers the click.
    if (tree->GetDropHilightItem() == rightItem_) tree->SelectDropTarget(nullptr);
    rightItem_ = nullptr;
    // A zero answer means the parent did not deal with the click, so it is asked for a context
    // menu instead, with the point in screen coordinates.
    if (!handled) {
      const QPoint g = e->globalPosition().toPoint();
      tree->SendMessage(WM_CONTEXTMENU, WPARAM(tree->GetSafeHwnd()), MAKELPARAM(g.x(), g.y()));
    }
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // Qt reports the second of two quick presses only as a double click. Treating it as a press
    // keeps fast right clicks working like single ones.
    if (e->button() != Qt::LeftButton) {
      mousePressEvent(e);
      return;
    }
    if (!Forward(WM_LBUTTONDBLCLK, e)) return;
    QPointer<TreeWidget> self(this);
    CTreeCtrl* tree = Control();
    QTreeWidgetItem* item = nullptr;
    const UINT part = PartAt(e->position().toPoint(), &item);
    const HTREEITEM hit = item ? tree->HandleOf(item) : nullptr;
    NMHDR click;
    const LRESULT handled = SendNotify(tree, NM_DBLCLK, &click);
    if (!self || !Control() || handled || !hit) return;
    // Button and indentation are left out, so a double click on the button does not toggle here.
    if (part & (TVHT_ONITEM | TVHT_ONITEMRIGHT)) tree->Expand(hit, TVE_TOGGLE);
  }
  void keyPressEvent(QKeyEvent* e) override {
    QPointer<TreeWidget> self(this);
    CTreeCtrl* tree = Control();
    if (!tree) return;
    const UINT vk = VirtualKeyOf(e->key());
    if (vk) {
      NMTVKEYDOWN key;
      key.wVKey = WORD(vk);
      SendNotify(tree, TVN_KEYDOWN, &key.hdr);
      if (!self || !Control()) return;
    }
    // Read only after TVN_KEYDOWN, because the parent may have changed the selection or deleted
    // the item in its answer.
    const HTREEITEM selected = tree->GetSelectedItem();
    QTreeWidgetItem* item = tree->ItemOf(selected);
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        NMHDR enter;
        SendNotify(tree, NM_RETURN, &enter);
        return;
      }
      // Both keys expand a collapsed item with children. Otherwise Plus does nothing more, while
      // Right goes on to Qt's own handling.
      case Qt::Key_Right:
      case Qt::Key_Plus:
        if (item && item->childCount() > 0 && !item->isExpanded()) {
          tree->Expand(selected, TVE_EXPAND);
          return;
        }
        if (e->key() == Qt::Key_Plus) return;
        break;
      // An expanded item is collapsed first. On a collapsed item or a leaf, Left moves to the
      // parent and Minus stops.
      case Qt::Key_Left:
      case Qt::Key_Minus:
        if (item && item->isExpanded()) {
          tree->Expand(selected, TVE_COLLAPSE);
          return;
        }
        if (e->key() == Qt::Key_Minus) return;
        if (item && item->parent()) {
          action_ = TVC_BYKEYBOARD;
          tree->SelectItem(tree->HandleOf(item->parent()));
          action_ = TVC_UNKNOWN;
          return;
        }
        break;
      default:
        break;
    }
    // Qt moves the current item during this call, and the resulting signal reads the action set
    // here.
    action_ = TVC_BYKEYBOARD;
    QTreeWidget::keyPressEvent(e);
    if (self) action_ = TVC_UNKNOWN;
  }
  // Ignoring the event lets Qt offer it to the parent widget; accepting it ends it here, so one
  // right click does not ask for a menu twice.
  void contextMenuEvent(QContextMenuEvent* e) override {
    // A right click asks through NM_RCLICK first; only the keyboard's request goes on as it is.
    if (e->reason() == QContextMenuEvent::Keyboard)
      e->ignore();
    else
      e->accept();
  }
  // An item counts as cut off when its text would end beyond the viewport: a left edge of 40, an
  // icon of 16, the gap of 4 and 200 pixels of text make 260, which is too wide for 240. True is
  // returned for each tooltip event, so Qt shows no tip of its own.
  bool viewportEvent(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      CTreeCtrl* tree = Control();
      auto* help = static_cast<QHelpEvent*>(e);
      QTreeWidgetItem* item = itemAt(help->pos());
      // The tip shows an item's text only where the row cuts it off.
      if (tree && tree->GetToolTips()->IsActive() && item && PartAt(help->pos(), nullptr) != TVHT_NOWHERE &&
          visualItemRect(item).left() + iconSize().width() + 4 +
                  fontMetrics().horizontalAdvance(item->text(0)) >
              viewport()->width())
        QToolTip::showText(help->globalPos(), item->text(0), viewport());
      else
        QToolTip::hideText();
      return true;
    }
    return QTreeWidget::viewportEvent(e);
  }

 private:
  // Handles and not item pointers, since items can be deleted between press and release.
  HTREEITEM pressed_ = nullptr, rightItem_ = nullptr;
  QPoint pressAt_;
  bool dragSent_ = false;
};

// Null when the window has no widget yet or has lost it, which is why the control's methods test
// the result first.
TreeWidget* TreeOf(const CWnd* wnd) { return dynamic_cast<TreeWidget*>(wnd->GetWidget()); }

// Closes the label's editor on Enter, Esc and when it loses the focus.
class LabelEditKeys : public QObject {
 public:
  // Stores the window handle and looks the control up on each event, so an editor event that comes
  // after the control has gone finds nothing to call.
  LabelEditKeys(QObject* parent, HWND tree) : QObject(parent), tree_(tree) {}
  bool eventFilter(QObject*, QEvent* e) override {
    auto* tree = dynamic_cast<CTreeCtrl*>(CWnd::FromHandle(tree_));
    if (!tree) return false;
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Esc cancels and Enter accepts. The key is consumed, so it does not also reach the tree
        // as a command.
        tree->EndLabelEdit(key == Qt::Key_Escape);
        return true;
      }
    } else if (e->type() == QEvent::FocusOut) {
      // Losing the focus accepts the text. The event still goes on to the line edit, which needs
      // it for its own state.
      tree->EndLabelEdit(false);
    }
    return false;
  }

 private:
  HWND tree_;
};

}  // namespace

// ---- tree control --------------------------------------------------------------------------------
CTreeCtrl::CTreeCtrl() = default;
CTreeCtrl::~CTreeCtrl() {
  // The editor is a child window of the control and goes with it.
  if (editor_ && editor_->GetSafeHwnd()) editor_->DestroyWindow();
}

BOOL CTreeCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  if (GetSafeHwnd()) return false;
  auto* widget = new TreeWidget(parent ? parent->GetClientWidget() : nullptr, style);
  widget->setVisible(false);
  CREATESTRUCT cs{"SysTreeView32", nullptr, style | WS_CHILD, 0, rect, parent, id};
  return AttachNewWidget(widget, cs, widget->viewport());
}

// The validity test for handles as well as a lookup: handles start at 0x1000 and leave the map on
// deletion, so a null or stale one gives null.
QTreeWidgetItem* CTreeCtrl::ItemOf(HTREEITEM item) const {
  auto it = items_.find(reinterpret_cast<uintptr_t>(item));
  return it == items_.end() ? nullptr : it->second;
}

HTREEITEM CTreeCtrl::HandleOf(const QTreeWidgetItem* item) const {
  return item ? reinterpret_cast<HTREEITEM>(uintptr_t(item->data(0, kHandleRole).toULongLong())) : nullptr;
}

// Drops a whole subtree from the books, children first, and must run while the Qt items still
// exist because it reads their handles. An open label edit is cancelled before the item leaves the
// map, so the parent still hears of it with a valid handle. The selection is cleared silently;
// reporting it is left to the caller.
void CTreeCtrl::Forget(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
  const HTREEITEM h = HandleOf(item);
  if (h == edited_) EndLabelEdit(true);
  if (h == dropHilite_) dropHilite_ = nullptr;
  if (h == selected_) selected_ = nullptr;
  items_.erase(reinterpret_cast<uintptr_t>(h));
}

// The list is only pointed to, not owned, and the previous one is handed back. Each item holds its
// own copy of the pictures, so all icons are rebuilt here.
CImageList* CTreeCtrl::SetImageList(CImageList* images, int) {
  CImageList* old = images_;
  images_ = images;
  for (auto& [h, item] : items_) ApplyIcon(item);
  return old;
}

CImageList* CTreeCtrl::GetImageList(int) const { return images_; }

// Qt picks the second picture while the row is selected. Without a list the icon stays null, which
// the hit test and GetItemRect take as zero icon width.
void CTreeCtrl::ApplyIcon(QTreeWidgetItem* item) const {
  const QImage* normal = images_ ? images_->Image(item->data(0, kImageRole).toInt()) : nullptr;
  const QImage* selected = images_ ? images_->Image(item->data(0, kSelectedImageRole).toInt()) : nullptr;
  QIcon icon;
  if (normal) icon.addPixmap(QPixmap::fromImage(*normal), QIcon::Normal);
  if (selected) icon.addPixmap(QPixmap::fromImage(*selected), QIcon::Selected);
  item->setIcon(0, icon);
}

// Null counts as an empty label. The comparison is the one TVI_SORT uses in InsertItem, so a
// caller that sorts by it gets the same order.
int CompareTreeLabels(const char* a, const char* b) {
  return QString::compare(QString::fromUtf8(a ? a : ""), QString::fromUtf8(b ? b : ""), Qt::CaseInsensitive);
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(text, 0, 0, parent, after);
}

// Parent and sibling are checked before anything is created, so a failed insertion returns null
// and leaves the tree as it was.
HTREEITEM CTreeCtrl::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
  TreeWidget* tree = TreeOf(this);
  if (!tree) return nullptr;
  QTreeWidgetItem* parentItem = nullptr;
  if (parent && parent != TVI_ROOT && !(parentItem = ItemOf(parent))) return nullptr;
  auto count = [&] { return parentItem ? parentItem->childCount() : tree->topLevelItemCount(); };
  auto child = [&](int i) { return parentItem ? parentItem->child(i) : tree->topLevelItem(i); };
  const QString label = QString::fromUtf8(text ? text : "");
  int at = count();
  // Sorting places an equal label behind the existing one: among "Alpha", "beta" and "Gamma", a
  // new "Beta" stops at "Gamma" and gets index 2. A null or TVI_LAST position keeps the count
  // taken above, which appends.
  if (after == TVI_FIRST) {
    at = 0;
  } else if (after == TVI_SORT) {
    // Before the first sibling whose text sorts after the new one, ignoring case.
    for (at = 0; at < count(); ++at)
      if (QString::compare(child(at)->text(0), label, Qt::CaseInsensitive) > 0) break;
  } else if (after && after != TVI_LAST) {
    QTreeWidgetItem* sibling = ItemOf(after);
    if (!sibling || sibling->parent() != parentItem) return nullptr;
    at = (parentItem ? parentItem->indexOfChild(sibling) : tree->indexOfTopLevelItem(sibling)) + 1;
  }
  auto* item = new QTreeWidgetItem(QStringList(label));
  const uintptr_t h = nextItemHandle;
  nextItemHandle += 8;
  item->setData(0, kHandleRole, QVariant::fromValue<qulonglong>(h));
  item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(0));
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  ApplyIcon(item);
  // Handle, data, icon and map entry are complete before the item enters the tree, so whatever
  // reacts to the insertion can already resolve it.
  items_[h] = item;
  if (parentItem)
    parentItem->insertChild(at, item);
  else
    tree->insertTopLevelItem(at, item);
  return reinterpret_cast<HTREEITEM>(h);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  if (item == TVI_ROOT) return DeleteAllItems();
  QTreeWidgetItem* q = ItemOf(item);
  TreeWidget* tree = TreeOf(this);
  if (!q || !tree) return false;
  // A selection inside the subtree moves to a neighbour, as the control's own deletion does.
  bool selectionInside = false;
  // Walks up from the selected item; meeting the doomed item on the way means that the selection
  // goes with it.
  for (QTreeWidgetItem* s = ItemOf(selected_); s; s = s->parent())
    if (s == q) selectionInside = true;
  HTREEITEM neighbour = nullptr;
  if (selectionInside) {
    // The next sibling is preferred, then the previous, then the parent: with A, B and C, deleting
    // a selected C selects B. This has to be settled while the item still has its neighbours.
    neighbour = GetNextSiblingItem(item);
    if (!neighbour) neighbour = GetPrevSiblingItem(item);
    if (!neighbour) neighbour = GetParentItem(item);
  }
  // Qt moves its current item on its own while items disappear. The flag silences those steps, so
  // the parent gets one message about the final state.
  quietSelection_ = true;
  // The books are cleared first, since Forget reads the items that the next line destroys.
  Forget(q);
  delete q;
  if (selectionInside) {
    tree->setCurrentItem(ItemOf(neighbour));
    if (!neighbour) tree->clearSelection();
  }
  quietSelection_ = false;
  // Forget has already cleared selected_, so the message names no old item.
  if (selectionInside) NotifySelectionChange(TVC_UNKNOWN);
  return true;
}

BOOL CTreeCtrl::DeleteAllItems() {
  TreeWidget* tree = TreeOf(this);
  if (!tree) return false;
  // Has to be read before Forget clears the field.
  const bool hadSelection = selected_ != nullptr;
  quietSelection_ = true;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) Forget(tree->topLevelItem(i));
  tree->clear();
  quietSelection_ = false;
  selected_ = nullptr;
  if (hadSelection) {
    // The selected item went with the others: the parent hears that nothing is selected.
    NMTREEVIEW change;
    change.action = TVC_UNKNOWN;
    SendNotify(this, TVN_SELCHANGED, &change.hdr);
  }
  return true;
}

UINT CTreeCtrl::GetCount() const { return UINT(items_.size()); }

BOOL CTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data) {
  QTreeWidgetItem* q = ItemOf(item);
  if (!q) return false;
  q->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

// Zero comes back both for an unknown handle and for an item whose data is zero.
uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const {
  QTreeWidgetItem* q = ItemOf(item);
  return q ? uintptr_t(q->data(0, kDataRole).toULongLong()) : 0;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
  QTreeWidgetItem* q = ItemOf(item);
  return q ? q->text(0).toStdString() : std::string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const char* text) {
  QTreeWidgetItem* q = ItemOf(item);
  if (!q) return false;
  q->setText(0, QString::fromUtf8(text ? text : ""));
  return true;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  QTreeWidgetItem* q = ItemOf(item);
  if (!q) return false;
  image = q->data(0, kImageRole).toInt();
  selectedImage = q->data(0, kSelectedImageRole).toInt();
  return true;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  QTreeWidgetItem* q = ItemOf(item);
  if (!q) return false;
  q->setData(0, kImageRole, image);
  q->setData(0, kSelectedImageRole, selectedImage);
  ApplyIcon(q);
  return true;
}

// Only the states named in the mask change: a mask of TVIS_EXPANDED with state 0 collapses the
// item. The font is set first, while the pointer is known to be good; the other states go through
// methods that look the handle up again, because their notifications may delete the item.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  QTreeWidgetItem* q = ItemOf(item);
  if (!q) return false;
  if (mask & TVIS_BOLD) {
    QFont font = q->font(0);
    font.setBold(state & TVIS_BOLD);
    q->setFont(0, font);
  }
  if (mask & TVIS_SELECTED) SelectItem((state & TVIS_SELECTED) ? item : nullptr);
  if (mask & TVIS_DROPHILITED) SelectDropTarget((state & TVIS_DROPHILITED) ? item : nullptr);
  if (mask & TVIS_EXPANDED) Expand(item, (state & TVIS_EXPANDED) ? TVE_EXPAND : TVE_COLLAPSE);
  return true;
}

// The states are worked out from the font, the stored handles and Qt's expansion on each call, so
// there is no second copy to keep in step.
UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  QTreeWidgetItem* q = ItemOf(item);
  if (!q) return 0;
  UINT state = 0;
  if (q->font(0).bold()) state |= TVIS_BOLD;
  if (item == selected_) state |= TVIS_SELECTED;
  if (item == dropHilite_) state |= TVIS_DROPHILITED;
  if (q->isExpanded()) state |= TVIS_EXPANDED;
  return state & mask;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  QTreeWidgetItem* q = ItemOf(item);
  return q && q->childCount() > 0;
}

// The single way to open or close an item, for keys, mouse and program alike. False means that the
// item is unknown or has no children, the code is not supported, or the parent refused.
BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  QTreeWidgetItem* q = ItemOf(item);
  if (!q || q->childCount() == 0) return false;
  const bool expand = code == TVE_TOGGLE ? !q->isExpanded() : code == TVE_EXPAND;
  if (code != TVE_TOGGLE && code != TVE_EXPAND && code != TVE_COLLAPSE) return false;
  // Nothing to change is a success, and the parent is not asked.
  if (expand == q->isExpanded()) return true;
  const HWND self = GetSafeHwnd();
  NMTREEVIEW asking;
  asking.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
  asking.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  asking.itemNew.hItem = item;
  asking.itemNew.state = GetItemState(item, ~0u);
  asking.itemNew.lParam = LPARAM(GetItemData(item));
  // Any non-zero answer is a veto, and the item stays as it was.
  if (SendNotify(this, TVN_ITEMEXPANDING, &asking.hdr) != 0) return false;
  // The parent may have refilled the item (or removed it, or the whole window).
  if (!IsWindow(self) || !(q = ItemOf(item))) return false;
  // A parent that emptied the item while answering leaves nothing to open; the call still
  // succeeds.
  if (q->childCount() > 0) q->setExpanded(expand);
  return true;
}

// Compares Qt's current item with the last one reported and sends a message only if they differ.
// One selection can reach this method twice, through Qt's signal and from SelectItem, and the
// second call then finds nothing new.
void CTreeCtrl::NotifySelectionChange(UINT action) {
  TreeWidget* tree = TreeOf(this);
  if (quietSelection_ || !tree) return;
  const HTREEITEM now = HandleOf(tree->currentItem());
  // A selected item deleted meanwhile is reported as none, so the parent is not given a dead
  // handle as the old item.
  const HTREEITEM old = ItemOf(selected_) ? selected_ : nullptr;
  if (now == old) return;
  // Stored before sending, so a handler that asks for the selection gets the new item, and a
  // nested call does not report the same change again.
  selected_ = now;
  NMTREEVIEW change;
  change.action = action;
  change.itemOld.mask = change.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
  change.itemOld.hItem = old;
  change.itemOld.lParam = LPARAM(GetItemData(old));
  change.itemNew.hItem = now;
  change.itemNew.lParam = LPARAM(GetItemData(now));
  SendNotify(this, TVN_SELCHANGED, &change.hdr);
}

// A null item clears the selection; an unknown handle is refused without any change.
BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  TreeWidget* tree = TreeOf(this);
  if (!tree || (item && !ItemOf(item))) return false;
  if (item) {
    // A hidden item is shown first: its collapsed ancestors are expanded.
    std::vector<HTREEITEM> ancestors;
    for (HTREEITEM p = GetParentItem(item); p; p = GetParentItem(p)) ancestors.push_back(p);
    // The list runs from the nearest ancestor outwards, so it is walked backwards to open the
    // outermost first. For root > a > b, selecting b opens root and then a.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) Expand(*it, TVE_EXPAND);
    // The parent is notified of each expansion and may have deleted the item in doing so.
    if (!ItemOf(item)) return false;
  }
  QTreeWidgetItem* q = ItemOf(item);
  tree->setCurrentItem(q);
  if (q)
    q->setSelected(true);
  else
    tree->clearSelection();
  // A selection the widget already had still counts as the control's own.
  NotifySelectionChange(tree->action_);
  return true;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const { return ItemOf(selected_) ? selected_ : nullptr; }

// Colours the row like a selected one without selecting it. Null only removes the present
// highlight.
BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) {
  if (item && !ItemOf(item)) return false;
  TreeWidget* tree = TreeOf(this);
  if (!tree) return false;
  if (QTreeWidgetItem* old = ItemOf(dropHilite_)) {
    // An empty value removes the item's own colours, so the row follows the palette again.
    old->setData(0, Qt::BackgroundRole, QVariant());
    old->setData(0, Qt::ForegroundRole, QVariant());
  }
  dropHilite_ = item;
  if (QTreeWidgetItem* q = ItemOf(item)) {
    // The active colours are used even without the focus, because the inactive ones may be set to
    // look like plain background.
    q->setBackground(0, tree->palette().color(QPalette::Active, QPalette::Highlight));
    q->setForeground(0, tree->palette().color(QPalette::Active, QPalette::HighlightedText));
  }
  return true;
}

HTREEITEM CTreeCtrl::GetDropHilightItem() const { return ItemOf(dropHilite_) ? dropHilite_ : nullptr; }

// The point is relative to the viewport. An item is returned for any place on its row, indentation
// included, so a caller that wants only the label must look at the flags.
HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  TreeWidget* tree = TreeOf(this);
  if (!tree) {
    if (flags) *flags = TVHT_NOWHERE;
    return nullptr;
  }
  QTreeWidgetItem* item = nullptr;
  const UINT part = tree->PartAt(QPoint(point.x, point.y), &item);
  if (flags) *flags = part;
  return HandleOf(item);
}

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const {
  if (!info) return nullptr;
  info->hItem = HitTest(info->pt, &info->flags);
  return info->hItem;
}

// Fails for an item under a collapsed ancestor, which has no place on the screen. The rectangle
// depends on the current scroll position.
BOOL CTreeCtrl::GetItemRect(HTREEITEM item, CRect* rect, BOOL textOnly) const {
  TreeWidget* tree = TreeOf(this);
  QTreeWidgetItem* q = ItemOf(item);
  if (!tree || !q || !rect) return false;
  for (QTreeWidgetItem* p = q->parent(); p; p = p->parent())
    if (!p->isExpanded()) return false;
  const QRect r = tree->visualItemRect(q);
  if (r.isEmpty()) return false;
  if (textOnly) {
    // The gaps of 4 and 6 are the ones PartAt uses, so this rectangle matches the label part of
    // the hit test and they must change together. Qt's bottom is the last row inside and CRect's
    // is one past it: top 20 with height 18 gives 37 in Qt and 38 here.
    const int left = r.left() + (q->icon(0).isNull() ? 0 : tree->iconSize().width() + 4);
    *rect =
        CRect(left, r.top(), left + tree->fontMetrics().horizontalAdvance(q->text(0)) + 6, r.bottom() + 1);
  } else {
    *rect = CRect(0, r.top(), tree->viewport()->width(), r.bottom() + 1);
  }
  return true;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  TreeWidget* tree = TreeOf(this);
  if (!tree || !ItemOf(item)) return false;
  std::vector<HTREEITEM> ancestors;
  for (HTREEITEM p = GetParentItem(item); p; p = GetParentItem(p)) ancestors.push_back(p);
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) Expand(*it, TVE_EXPAND);
  // Looked up again, because expanding the ancestors notifies the parent, which may remove the
  // item.
  if (QTreeWidgetItem* q = ItemOf(item)) tree->scrollToItem(q, QAbstractItemView::EnsureVisible);
  return true;
}

HTREEITEM CTreeCtrl::GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  TreeWidget* tree = TreeOf(this);
  if (!tree) return nullptr;
  // These codes need no valid starting item and are answered first. An empty tree has no first
  // item, so the answer is then null.
  switch (code) {
    case TVGN_ROOT:
      return HandleOf(tree->topLevelItem(0));
    case TVGN_CARET:
      return GetSelectedItem();
    case TVGN_DROPHILITE:
      return GetDropHilightItem();
    case TVGN_FIRSTVISIBLE:
      // One pixel inside the corner lies on the topmost row shown.
      return HandleOf(tree->itemAt(QPoint(1, 1)));
    case TVGN_CHILD:
      if (!item || item == TVI_ROOT) return HandleOf(tree->topLevelItem(0));
      break;
    default:
      break;
  }
  QTreeWidgetItem* q = ItemOf(item);
  if (!q) return nullptr;
  QTreeWidgetItem* parent = q->parent();
  const int index = parent ? parent->indexOfChild(q) : tree->indexOfTopLevelItem(q);
  // Negative indexes are stopped here; past the last sibling Qt itself returns null, so both ends
  // of the list give a null handle.
  auto sibling = [&](int i) -> QTreeWidgetItem* {
    if (i < 0) return nullptr;
    return parent ? parent->child(i) : tree->topLevelItem(i);
  };
  switch (code) {
    case TVGN_NEXT:
      return HandleOf(sibling(index + 1));
    case TVGN_PREVIOUS:
      return HandleOf(sibling(index - 1));
    case TVGN_PARENT:
      return HandleOf(parent);
    case TVGN_CHILD:
      return HandleOf(q->child(0));
    // Goes by displayed rows, not by level: below an expanded item comes its first child, below a
    // last child the next row further out.
    case TVGN_NEXTVISIBLE:
      return HandleOf(tree->itemBelow(q));
    case TVGN_PREVIOUSVISIBLE:
      return HandleOf(tree->itemAbove(q));
    default:
      return nullptr;
  }
}

// Ends a running edit, asks the parent, then lays a line edit over the label. The control owns the
// returned editor, which lasts until EndLabelEdit. Null means that editing is not enabled, the
// item is unknown or the parent refused.
CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
  TreeWidget* tree = TreeOf(this);
  QTreeWidgetItem* q = ItemOf(item);
  if (!tree || !q || !(tree->style_ & TVS_EDITLABELS)) return nullptr;
  // Accepting the previous edit notifies the parent, which may delete this item, hence the second
  // lookup below.
  EndLabelEdit(false);
  if (!(q = ItemOf(item))) return nullptr;
  const HWND self = GetSafeHwnd();
  // A local, writable copy for the notification. The size passed counts UTF-8 bytes and the
  // closing zero, so "abc" gives 4.
  std::string text = q->text(0).toStdString();
  NMTVDISPINFO begin;
  begin.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM;
  begin.item.hItem = item;
  begin.item.pszText = text.data();
  begin.item.cchTextMax = int(text.size()) + 1;
  begin.item.lParam = LPARAM(GetItemData(item));
  if (SendNotify(this, TVN_BEGINLABELEDIT, &begin.hdr) != 0) return nullptr;
  if (!IsWindow(self) || !(q = ItemOf(item))) return nullptr;
  // Scrolling comes before measuring, because the label's rectangle moves with it.
  tree->scrollToItem(q);
  CRect r;
  GetItemRect(item, &r, true);
  auto* line = new QLineEdit(tree->viewport());
  line->setFont(tree->font());
  line->setFrame(true);
  auto editor = std::make_unique<CEdit>();
  // Read again, since the parent may have changed the label while it was asked.
  const std::string label = q->text(0).toStdString();
  // The editor is wider than the label to leave room for typing: a label from 60 to 116 gives an
  // editor from 58 to 180, the larger of 116 + 40 and 60 + 120.
  CREATESTRUCT cs{"EDIT",
                  label.c_str(),
                  WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                  0,
                  CRect(r.left - 2, r.top, std::max(r.right + 40, r.left + 120), r.bottom),
                  this,
                  1};
  if (!editor->AttachNewWidget(line, cs)) return nullptr;
  line->selectAll();
  // The filter is a child of the line edit, so Qt deletes it along with the editor.
  line->installEventFilter(new LabelEditKeys(line, self));
  editor_ = std::move(editor);
  edited_ = item;
  // The focus moves last, when editor_ and edited_ are set, so a focus event that ends the edit at
  // once finds complete state.
  line->setFocus();
  return editor_.get();
}

CEdit* CTreeCtrl::GetEditControl() const {
  return editor_ && editor_->GetSafeHwnd() ? editor_.get() : nullptr;
}

void CTreeCtrl::EndLabelEdit(bool cancelled) {
  if (!editor_) return;
  // The editor is taken out of the member first. Destroying it or moving the focus can bring a
  // second call through the key filter, which then finds no editor and returns.
  std::unique_ptr<CEdit> editor = std::move(editor_);
  const HTREEITEM item = edited_;
  edited_ = nullptr;
  std::string text = editor->GetWindowText();
  const HWND self = GetSafeHwnd();
  NMTVDISPINFO end;
  end.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM;
  end.item.hItem = ItemOf(item) ? item : nullptr;
  // A null text tells the parent that the edit was cancelled.
  end.item.pszText = cancelled ? nullptr : text.data();
  end.item.cchTextMax = cancelled ? 0 : int(text.size()) + 1;
  end.item.lParam = LPARAM(GetItemData(item));
  // If the item has gone there is nothing to report, and the text is dropped.
  const LRESULT keep = end.item.hItem ? SendNotify(this, TVN_ENDLABELEDIT, &end.hdr) : 0;
  // A non-zero answer takes the new text as the label; the parent may also set it itself.
  if (IsWindow(self) && keep && !cancelled) SetItemText(item, text.c_str());
  // A handler that destroyed the control may have taken this child window along, so the handle is
  // tested first.
  if (editor->GetSafeHwnd()) editor->DestroyWindow();
  // The tree gets the focus back, so the arrow keys go on working after an edit.
  if (IsWindow(self))
    if (TreeWidget* tree = TreeOf(this)) tree->setFocus();
}

// The caller owns the returned list and must delete it. Null means an unknown item or a list that
// could not be built.
CImageList* CTreeCtrl::CreateDragImage(HTREEITEM item) {
  TreeWidget* tree = TreeOf(this);
  QTreeWidgetItem* q = ItemOf(item);
  if (!tree || !q) return nullptr;
  // The picture: the item's image then its text, on the mask colour that the drag leaves
  // transparent.
  constexpr COLORREF kMask = RGB(255, 0, 255);
  const QFontMetrics metrics(q->font(0));
  const QImage* image = images_ ? images_->Image(q->data(0, kImageRole).toInt()) : nullptr;
  // With a 16-pixel image and 50 pixels of text the picture is 18 + 50 + 4 = 72 wide, and the text
  // starts at 20. The height is that of the taller of the two, with the image centred.
  const int iconWidth = image ? image->width() + 2 : 0;
  const int height = std::max(image ? image->height() : 0, metrics.height());
  QImage picture(iconWidth + metrics.horizontalAdvance(q->text(0)) + 4, height, QImage::Format_RGB32);
  picture.fill(ToQColor(kMask));
  {
    // The painter lives in its own block so that it has finished before the bitmap takes the
    // picture.
    QPainter p(&picture);
    if (image) p.drawImage(0, (height - image->height()) / 2, *image);
    p.setFont(q->font(0));
    p.setPen(Qt::black);
    p.drawText(QRect(iconWidth + 2, 0, picture.width() - iconWidth - 2, height),
               Qt::AlignVCenter | Qt::AlignLeft, q->text(0));
  }
  auto* list = new CImageList;
  CBitmap bitmap;
  bitmap.Attach(picture);
  if (!list->Create(picture.width(), picture.height(), ILC_COLOR32 | ILC_MASK, 1, 0) ||
      list->Add(&bitmap, kMask) < 0) {
    delete list;
    return nullptr;
  }
  return list;
}

// Answers the tree messages sent by number, and passes the mouse messages that TreeWidget forwards
// on to a surrounding view.
LRESULT CTreeCtrl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TVM_EXPAND:
      return Expand(reinterpret_cast<HTREEITEM>(lParam), UINT(wParam));
    case TVM_CREATEDRAGIMAGE:
      return reinterpret_cast<LRESULT>(CreateDragImage(reinterpret_cast<HTREEITEM>(lParam)));
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // The view around the control hears the mouse as if it were the control itself.
      if (auto* view = dynamic_cast<CTreeView*>(GetParent()))
        return view->SendMessage(message, wParam, lParam);
      // Without a surrounding view nothing is left to do here, because TreeWidget carries out the
      // click after the message returns.
      return 0;
    case WM_DESTROY:
      // The edit is cancelled while the items can still be looked up, so the parent gets its final
      // message. Clearing the map then makes each remaining handle invalid; the items themselves
      // belong to the widget.
      EndLabelEdit(true);
      items_.clear();
      selected_ = dropHilite_ = nullptr;
      return CWnd::HandleMessage(message, wParam, lParam);
    default:
      return CWnd::HandleMessage(message, wParam, lParam);
  }
}

// ---- tree view -------------------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CTreeView, CCtrlView)
