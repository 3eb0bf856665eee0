// The static splitter over QSplitter: one splitter of the rows, each row a splitter of its
// columns (a single row or column needs only one). Panes are the splitter's child windows
// with pane ids; wherever they were created, they are put in the cell their id names.
#include "platform/ui/splitter.h"

#include <QEvent>
#include <QSplitter>

#include "platform/ui/ui_internal.h"

namespace {

// Gives the splitter its ideal sizes once it first has a size of its own.
class FirstLayout : public QObject {
 public:
  // Holds the window's handle, not a pointer, and looks the splitter up when the resize arrives.
  FirstLayout(QObject* parent, HWND splitter) : QObject(parent), splitter_(splitter) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize)
      if (auto* s = dynamic_cast<CSplitterWnd*>(CWnd::FromHandle(splitter_))) {
        // Taken off before the layout, so resizes that follow do not run it again. The object is
        // inside its own event handler here, hence deleteLater and not delete.
        watched->removeEventFilter(this);
        s->RecalcLayout();
        deleteLater();
      }
    // The resize is only observed; the splitter still has to process it.
    return false;
  }

 private:
  HWND splitter_;
};

// Serves cells from first to last, and the last cell's own ideal is ignored. Ideals {300, 300, 50}
// with a total of 400 and 8 pixels of handles leave 392, which gives 300, 92 and 0. A negative
// ideal before the last cell counts as 0.
std::vector<int> SizesFor(const std::vector<int>& ideal, int total, int handles) {
  // Cells with an ideal size get it as far as there is room; the last cell takes the rest.
  std::vector<int> sizes(ideal.size(), 0);
  int left = std::max(0, total - handles);
  // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
  for (size_t i = 0; i + 1 < ideal.size(); ++i) {
    sizes[i] = std::clamp(ideal[i] < 0 ? 0 : ideal[i], 0, left);
    left -= sizes[i];
  }
  if (!sizes.empty()) sizes.back() = left;
  return sizes;
}

}  // namespace

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

CSplitterWnd::CSplitterWnd() = default;
CSplitterWnd::~CSplitterWnd() = default;

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int columns, DWORD style, UINT id) {
  // Refuses a second creation. The limit of 16 follows from the pane ids, 16 * row + column: a
  // column 16 would take the id of column 0 in the next row.
  if (GetSafeHwnd() || rows < 1 || columns < 1 || rows > 16 || columns > 16) return false;
  rows_ = rows;
  columns_ = columns;
  columnInfo_.assign(size_t(columns), Track());
  rowInfo_.assign(size_t(rows), Track());
  // A single row needs no nesting, so the outer splitter itself runs horizontally and holds the
  // columns. Otherwise it is vertical and holds the rows.
  outer_ =
      new QSplitter(rows == 1 ? Qt::Horizontal : Qt::Vertical, parent ? parent->GetClientWidget() : nullptr);
  outer_->setChildrenCollapsible(false);
  outer_->setHandleWidth(4);
  if (rows > 1 && columns > 1)
    for (int r = 0; r < rows; ++r) {
      // Being created with outer_ as parent adds each splitter to it in order, so the widget at
      // index r is row r. RowSplitter relies on that.
      auto* row = new QSplitter(Qt::Horizontal, outer_);
      row->setChildrenCollapsible(false);
      row->setHandleWidth(4);
    }
  outer_->setVisible(false);
  CREATESTRUCT cs{"AfxSplitterWnd", nullptr, style | WS_CHILD, 0, CRect(), parent, id};
  if (!AttachNewWidget(outer_, cs)) return false;
  // Installed after the attachment, since the filter needs the window's handle. Its parent is
  // outer_, so it goes with it if no resize ever comes.
  outer_->installEventFilter(new FirstLayout(outer_, GetSafeHwnd()));
  return true;
}

// Gives the splitter that holds a row's columns. It is null for several rows of one column, where
// panes sit directly in outer_; callers take null as that case.
QSplitter* CSplitterWnd::RowSplitter(int row) const {
  if (!outer_) return nullptr;
  if (rows_ == 1) return outer_;
  if (columns_ == 1) return nullptr;
  return qobject_cast<QSplitter*>(outer_->widget(row));
}

// Notifications go first to OnNotify, then unchanged to the parent, whose answer is returned. This
// lets nested splitters hand a pane's notification outwards until something handles it. Without a
// parent the answer is 0.
LRESULT CSplitterWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    LRESULT result = 0;
    if (OnNotify(wParam, lParam, &result)) return result;
    CWnd* parent = GetParent();
    return parent ? parent->SendMessage(WM_NOTIFY, wParam, lParam) : 0;
  }
  return CWnd::HandleMessage(message, wParam, lParam);
}

// The default handles nothing. An override that returns true must also set the result, as that is
// what the sender receives.
BOOL CSplitterWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return false; }

BOOL CSplitterWnd::CreateView(int row, int column, const CRuntimeClass* viewClass, CSize initialSize,
                              CCreateContext* context) {
  if (!GetSafeHwnd() || row < 0 || column < 0 || row >= rows_ || column >= columns_ || !viewClass)
    return false;
  // A cell holds one pane; an occupied one is refused before any object is made.
  if (GetPane(row, column)) return false;
  CCmdTarget* object = viewClass->CreateObject();
  auto* wnd = dynamic_cast<CWnd*>(object);
  // The class record may make an object that is not a window; it has no place here and is deleted.
  if (!wnd) {
    delete object;
    return false;
  }
  const CRect rect(0, 0, initialSize.cx, initialSize.cy);
  const UINT id = UINT(IdFromRowCol(row, column));
  BOOL created;
  // Only a view can take the context. Any other window class is created without it.
  if (auto* view = dynamic_cast<CView*>(wnd))
    created = view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rect, this, id, context);
  else
    created = wnd->CreateEx(0, viewClass->m_lpszClassName, nullptr, WS_CHILD | WS_VISIBLE, rect, this, id);
  if (!created) {
    delete wnd;
    return false;
  }
  // Only fills in an ideal not yet set, by SetColumnInfo or by an earlier pane of the column. With
  // panes 200 and then 300 wide in one column, the ideal stays 200.
  if (columnInfo_[size_t(column)].ideal < 0) columnInfo_[size_t(column)].ideal = initialSize.cx;
  if (rowInfo_[size_t(row)].ideal < 0) rowInfo_[size_t(row)].ideal = initialSize.cy;
  RecalcLayout();
  return true;
}

// Panes are found by id alone, so a window created elsewhere with the right id counts too. Row 1,
// column 2 is 18 above the first pane id.
CWnd* CSplitterWnd::GetPane(int row, int column) const {
  if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return nullptr;
  return GetDlgItem(UINT(IdFromRowCol(row, column)));
}

void CSplitterWnd::SetColumnInfo(int column, int ideal, int minimum) {
  if (column < 0 || column >= columns_) return;
  // The ideal is stored as given, and a negative one means none; a negative minimum becomes 0.
  // Nothing moves until the next layout.
  columnInfo_[size_t(column)] = Track{ideal, std::max(0, minimum)};
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row >= rows_) return;
  rowInfo_[size_t(row)] = Track{ideal, std::max(0, minimum)};
}

void CSplitterWnd::GetColumnInfo(int column, int& current, int& minimum) const {
  current = minimum = 0;
  if (column < 0 || column >= columns_) return;
  minimum = columnInfo_[size_t(column)].minimum;
  // The first row speaks for the column. In a grid each row is a splitter of its own, so widths in
  // other rows may differ after a drag.
  QSplitter* row = RowSplitter(0);
  if (!laidOut_ || !row) {
    // A single column under several rows has no column splitter, so its width is that of the
    // whole.
    current = columns_ == 1 && laidOut_ ? outer_->width() : std::max(0, columnInfo_[size_t(column)].ideal);
    return;
  }
  const QList<int> sizes = row->sizes();
  current = column < sizes.size() ? sizes[column] : 0;
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& minimum) const {
  current = minimum = 0;
  if (row < 0 || row >= rows_) return;
  minimum = rowInfo_[size_t(row)].minimum;
  if (!laidOut_) {
    current = std::max(0, rowInfo_[size_t(row)].ideal);
    return;
  }
  // With one row, the outer splitter's sizes are column widths, so the height has to come from the
  // widget itself.
  if (rows_ == 1) {
    current = outer_->height();
    return;
  }
  const QList<int> sizes = outer_->sizes();
  current = row < sizes.size() ? sizes[row] : 0;
}

void CSplitterWnd::RecalcLayout() {
  if (!outer_) return;
  // Each pane into its cell, in column order within its row.
  for (int r = 0; r < rows_; ++r) {
    QSplitter* target = RowSplitter(r);
    // Counts only the panes that exist, so an empty cell leaves no gap in the indexes. Inserting a
    // widget already in the splitter moves it, which makes repeated layouts harmless.
    int index = 0;
    for (int c = 0; c < columns_; ++c) {
      CWnd* pane = GetPane(r, c);
      if (!pane || !pane->GetWidget()) continue;
      if (target)
        target->insertWidget(index++, pane->GetWidget());
      else
        outer_->insertWidget(r, pane->GetWidget());
    }
  }
  ApplySizes();
}

void CSplitterWnd::ApplySizes() {
  // Before the window has a size there is nothing to divide. laidOut_ stays false, so the getters
  // keep reporting ideals until a later layout succeeds.
  if (!outer_ || outer_->width() <= 0 || outer_->height() <= 0) return;
  laidOut_ = true;
  std::vector<int> columnIdeal, rowIdeal;
  for (const Track& t : columnInfo_) columnIdeal.push_back(t.ideal);
  for (const Track& t : rowInfo_) rowIdeal.push_back(t.ideal);
  // The last column and row take what the window gains or loses, as the others keep theirs.
  auto apply = [](QSplitter* s, const std::vector<int>& ideal, int total) {
    const int n = s->count();
    if (n == 0) return;
    // The list is fitted to the widgets really present: surplus ideals are cut off and missing
    // ones become -1, so there is one size for each widget.
    std::vector<int> want(ideal.begin(), ideal.begin() + std::min<size_t>(ideal.size(), size_t(n)));
    want.resize(size_t(n), -1);
    const std::vector<int> sizes = SizesFor(want, total, s->handleWidth() * (n - 1));
    s->setSizes(QList<int>(sizes.begin(), sizes.end()));
    for (int i = 0; i < n; ++i) s->setStretchFactor(i, i == n - 1 ? 1 : 0);
  };
  if (rows_ == 1) {
    apply(outer_, columnIdeal, outer_->width());
    return;
  }
  // Heights are shared out first, then each row's columns. Rows span the full width, so all use
  // the outer width. With a single column RowSplitter is null and the second step is skipped.
  apply(outer_, rowIdeal, outer_->height());
  for (int r = 0; r < rows_; ++r)
    if (QSplitter* row = RowSplitter(r)) apply(row, columnIdeal, outer_->width());
}

QWidget* CSplitterWnd::SplitterBar(bool betweenColumns, int index) const {
  QSplitter* s = betweenColumns ? RowSplitter(0) : (rows_ > 1 ? outer_ : nullptr);
  if (!s || index < 0 || index + 1 >= s->count()) return nullptr;
  // Qt's handle i stands before widget i, and handle 0 is never shown, so the bar after cell 0 is
  // handle 1.
  return s->handle(index + 1);
}
