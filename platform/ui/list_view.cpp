// The list view over a QTableView: a model that holds the texts of its rows, or in owner-data
// mode asks the owner for every cell with cache hints sent before the visible rows are
// painted; selection changes notified as the list view notifies them; the list view.
#include "platform/ui/list_view.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <vector>

#include "platform/ui/ui_internal.h"

using namespace ui_internal;

namespace {

// What the model keeps about a column. The width is not here: the view's horizontal header holds
// it, so code that sets a width goes to the view.
struct Column {
  QString heading;
  int format;
};

// Works in one of two modes, chosen by ownerData_. In owner-data mode only the count in rows_
// matters and cells_ stays unused; otherwise cells_ holds the texts and its size is the row count.
// Each change of rows or columns runs between Qt's begin and end calls, because the view and its
// selection model adjust their own indexes from those signals.
class OwnerDataModel : public QAbstractTableModel {
 public:
  explicit OwnerDataModel(QObject* parent) : QAbstractTableModel(parent) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // The table is flat, so a valid parent, which would be a cell, has no rows beneath it.
    return parent.isValid() ? 0 : ownerData_ ? rows_ : int(cells_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : int(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole) {
      const int format = columns_[size_t(index.column())].format;
      const Qt::Alignment h = format == LVCFMT_RIGHT    ? Qt::AlignRight
                              : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                        : Qt::AlignLeft;
      return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    return QString::fromStdString(AskText(index.row(), index.column()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return {};
    if (role == Qt::DisplayRole) return columns_[size_t(section)].heading;
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(
          (columns_[size_t(section)].format == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
          Qt::AlignVCenter);
    return {};
  }
  // The single source of cell text, for painting through data() as well as for GetItemText. The
  // result is a copy, so it outlives both the local buffer and whatever text the owner pointed to.
  std::string AskText(int row, int column) const {
    if (!ownerData_) {
      // A row may hold fewer cells than there are columns: InsertRow creates just one and SetCell
      // adds more on demand. A cell that was never set therefore reads as empty.
      if (row < 0 || row >= int(cells_.size()) || column < 0 || column >= int(cells_[size_t(row)].size()))
        return {};
      return cells_[size_t(row)][size_t(column)].toStdString();
    }
    CWnd* list = WindowOfWidget(view_);
    if (!list) return {};
    // Starts as an empty string, so an owner that ignores the request yields an empty cell.
    char text[1024] = "";
    NMLVDISPINFO info;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = column;
    info.item.pszText = text;
    info.item.cchTextMax = int(sizeof text);
    SendNotify(list, LVN_GETDISPINFO, &info.hdr);
    // The owner may point pszText at its own text instead of copying it.
    const char* answer = info.item.pszText ? info.item.pszText : "";
    // The length is bounded by cchTextMax, 1024 unless the owner changes it, so a full buffer
    // without a terminator is not read past its end. The same limit cuts a longer text that the
    // owner points to. A negative value counts as 0.
    return std::string(answer, strnlen(answer, size_t(info.item.cchTextMax > 0 ? info.item.cchTextMax : 0)));
  }
  // Resets the model instead of inserting or removing rows. The selection and the current row are
  // lost, and Qt's selection model emits no selectionChanged for a reset, so the parent gets no
  // LVN_ITEMCHANGED for rows that were selected. When rows hold their texts, those that remain
  // keep them and added ones start without cells.
  void SetRows(int rows) {
    beginResetModel();
    rows_ = rows;
    if (!ownerData_) cells_.resize(size_t(rows));
    endResetModel();
  }
  // Rows that hold their texts (no owner data).
  int InsertRow(int at, const QString& text) {
    // Out-of-range positions move to the nearest end: with 3 rows, 10 appends at 3 and -1 inserts
    // at 0. The caller must use the returned index, which can differ from the one it asked for.
    at = std::clamp(at, 0, int(cells_.size()));
    beginInsertRows(QModelIndex(), at, at);
    cells_.insert(cells_.begin() + at, std::vector<QString>{text});
    endInsertRows();
    return at;
  }
  bool SetCell(int row, int column, const QString& text) {
    if (row < 0 || row >= int(cells_.size()) || column < 0) return false;
    auto& cells = cells_[size_t(row)];
    // Fills the gap with empty cells: setting column 3 of a row that has one cell grows it to
    // four, with 1 and 2 empty.
    if (int(cells.size()) <= column) cells.resize(size_t(column) + 1);
    cells[size_t(column)] = text;
    emit dataChanged(index(row, column), index(row, column));
    return true;
  }
  bool RemoveRow(int row) {
    if (row < 0 || row >= int(cells_.size())) return false;
    beginRemoveRows(QModelIndex(), row, row);
    cells_.erase(cells_.begin() + row);
    endRemoveRows();
    return true;
  }
  // The format argument counts only when withFormat is set; otherwise the column keeps its
  // alignment, whatever was passed.
  bool SetHeading(int column, const QString& heading, int format, bool withFormat) {
    if (column < 0 || column >= int(columns_.size())) return false;
    columns_[size_t(column)].heading = heading;
    if (withFormat) columns_[size_t(column)].format = format;
    emit headerDataChanged(Qt::Horizontal, column, column);
    return true;
  }
  // The pointer leads into columns_ and is good only until the next AddColumn, which may move the
  // elements.
  const Column* ColumnAt(int column) const {
    return column >= 0 && column < int(columns_.size()) ? &columns_[size_t(column)] : nullptr;
  }
  // Set by MakeListWidget before any row exists; it decides whether rows_ or cells_ gives the row
  // count.
  bool ownerData_ = true;
  // Expects a position from 0 to the current column count; InsertColumn clamps it beforehand.
  void AddColumn(int at, const Column& c) {
    beginInsertColumns(QModelIndex(), at, at);
    columns_.insert(columns_.begin() + at, c);
    endInsertColumns();
  }
  // Not owned. AskText needs it to find the control in whose name the owner is asked.
  QTableView* view_ = nullptr;

 private:
  int rows_ = 0;
  std::vector<Column> columns_;
  std::vector<std::vector<QString>> cells_;
};

class OwnerDataView : public QTableView {
 public:
  explicit OwnerDataView(QWidget* parent) : QTableView(parent) {}
  // The unchecked cast relies on MakeListWidget, which gives the view an OwnerDataModel.
  OwnerDataModel* Model() const { return static_cast<OwnerDataModel*>(model()); }
  // The rows named in the last cache hint. -1 stands for no hint yet, so the next paint with rows
  // sends one; SetItemCountEx returns to that state.
  int lastFrom = -1, lastTo = -1;

 protected:
  // Also on the empty space below the rows, as the list view tells its parent.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QTableView::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton) return;
    if (CWnd* list = WindowOfWidget(this)) {
      NMITEMACTIVATE activate;
      const QModelIndex at = indexAt(e->position().toPoint());
      activate.iItem = at.isValid() ? at.row() : -1;
      activate.iSubItem = at.isValid() ? at.column() : 0;
      SendNotify(list, NM_DBLCLK, &activate.hdr);
    }
  }
  void paintEvent(QPaintEvent* e) override {
    // As the list view does: the owner hears which rows are about to be drawn first.
    const int rows = Model()->rowCount();
    if (rows > 0) {
      // rowAt gives -1 where there is no row. With 5 rows of 20 pixels in a viewport 200 high, the
      // bottom pixel hits nothing and the range becomes 0 to 4.
      int from = rowAt(0), to = rowAt(viewport()->height() - 1);
      if (from < 0) from = 0;
      if (to < 0) to = rows - 1;
      // Repaints of an unchanged range, such as after a selection change, send no second hint. The
      // hint must come before the base class paints, since that is when the cells are asked for.
      if (from != lastFrom || to != lastTo) {
        lastFrom = from;
        lastTo = to;
        if (CWnd* list = WindowOfWidget(this)) {
          NMLVCACHEHINT hint;
          hint.iFrom = from;
          hint.iTo = to;
          SendNotify(list, LVN_ODCACHEHINT, &hint.hdr);
        }
      }
    }
    QTableView::paintEvent(e);
  }
};

// Null while the control has no widget or has one of another kind, which is why the callers check
// the result first.
OwnerDataView* ViewOf(const CWnd* wnd) { return dynamic_cast<OwnerDataView*>(wnd->GetWidget()); }

void NotifyRowState(QTableView* view, int row, UINT oldState, UINT newState) {
  CWnd* list = WindowOfWidget(view);
  if (!list) return;
  NMLISTVIEW change;
  change.iItem = row;
  change.uOldState = oldState;
  change.uNewState = newState;
  change.uChanged = LVIF_STATE;
  SendNotify(list, LVN_ITEMCHANGED, &change.hdr);
}

}  // namespace

namespace ui_internal {

// Creates the control object and its widget but does not join them: one goes out through wrapper,
// the other is the return value.
QWidget* MakeListView(QWidget* parent, const DialogItemTemplate& item, std::unique_ptr<CWnd>& wrapper) {
  wrapper = std::make_unique<CListCtrl>();
  return MakeListWidget(parent, item.style, true);
}

// Builds the view and its model. The model is a child of the view and is destroyed with it.
QWidget* MakeListWidget(QWidget* parent, DWORD style, bool ownerData) {
  auto* view = new OwnerDataView(parent);
  auto* model = new OwnerDataModel(view);
  model->view_ = view;
  model->ownerData_ = ownerData;
  // This also creates the selection model that the connection below listens to. It must come
  // first, and setting a model again later would bring a new selection model without that
  // connection.
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::ExtendedSelection);
  if (style & LVS_SHOWSELALWAYS) {
    // The selection stays as visible while the list does not have the focus.
    QPalette p = view->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
      p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    view->setPalette(p);
  }
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->verticalHeader()->hide();
  // Fixed rows of one height are what lets GetCountPerPage divide by the default section size.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(QFontMetrics(DialogFont()).height() + 4);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  view->horizontalHeader()->setStretchLastSection(false);
  view->horizontalHeader()->setHighlightSections(false);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QPointer<QTableView> v(view);
  // The selection lists every cell, so a selected row of four columns appears four times; looking
  // at column 0 alone gives one notification per row. Only selection changes arrive here: moving
  // the focus by itself notifies nobody.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                   [v](const QItemSelection& selected, const QItemSelection& deselected) {
                     if (!v) return;
                     // Rows that lost the selection first, then the ones that got it.
                     for (const QModelIndex& i : deselected.indexes())
                       if (i.column() == 0) NotifyRowState(v, i.row(), LVIS_SELECTED, 0);
                     for (const QModelIndex& i : selected.indexes())
                       if (i.column() == 0) {
                         const bool focused = v->selectionModel()->currentIndex().row() == i.row();
                         NotifyRowState(v, i.row(), 0, LVIS_SELECTED | (focused ? LVIS_FOCUSED : 0));
                       }
                   });
  return view;
}

}  // namespace ui_internal

// Fills in the header and sends the record synchronously, so a record on the caller's stack is
// enough and answers written into it can be read on return, as AskText does. Each record type has
// its NMHDR first, which lets the receiver cast the pointer back to the full record. Without a
// parent nothing is sent and the result is 0.
LRESULT SendNotify(CWnd* control, UINT code, NMHDR* record) {
  if (!control || !record || !control->GetParent()) return 0;
  record->hwndFrom = control->GetSafeHwnd();
  record->idFrom = control->GetDlgCtrlID();
  record->code = code;
  return ::SendMessage(control->GetParent()->GetSafeHwnd(), WM_NOTIFY, WPARAM(record->idFrom),
                       reinterpret_cast<LPARAM>(record));
}

int CListCtrl::InsertColumn(int column, const char* heading, int format, int width) {
  OwnerDataView* v = ViewOf(this);
  if (!v) return -1;
  // A position past the end appends: with 2 columns, 99 becomes 2.
  const int at = std::clamp(column, 0, v->Model()->columnCount());
  v->Model()->AddColumn(at, {QString::fromUtf8(heading ? heading : ""), format});
  // A negative width, the default, leaves the header's own default size.
  if (width >= 0) v->setColumnWidth(at, width);
  return at;
}

int CListCtrl::GetColumnWidth(int column) const {
  OwnerDataView* v = ViewOf(this);
  return v ? v->columnWidth(column) : 0;
}

BOOL CListCtrl::SetItemCountEx(int count) {
  OwnerDataView* v = ViewOf(this);
  if (!v) return false;
  v->Model()->SetRows(std::max(0, count));
  // Forgets the hinted range. The same rows may be visible after the change yet have other
  // contents, and without this the owner would get no new hint for them.
  v->lastFrom = v->lastTo = -1;
  v->viewport()->update();
  return true;
}

int CListCtrl::GetItemCount() const {
  OwnerDataView* v = ViewOf(this);
  return v ? v->Model()->rowCount() : 0;
}

BOOL CListCtrl::DeleteAllItems() { return SetItemCountEx(0); }

// Only the states named in mask are touched; state says whether each is set or cleared.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  OwnerDataView* v = ViewOf(this);
  if (!v || item < 0 || item >= v->Model()->rowCount()) return false;
  const QModelIndex index = v->Model()->index(item, 0);
  QItemSelectionModel* s = v->selectionModel();
  // Focus is handled before selection because the selection handler compares the row with the
  // current index. Setting both on an unselected row thus reports a new state of 0x3, selected and
  // focused, where the reverse order would report 0x2.
  if (mask & LVIS_FOCUSED) {
    if (state & LVIS_FOCUSED)
      s->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    else if (s->currentIndex().row() == item)
      s->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  if (mask & LVIS_SELECTED) {
    auto flags = (state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    // The view's single-selection mode does not restrict the selection model when it is called
    // from code, so the previously selected row has to be cleared explicitly.
    if ((state & LVIS_SELECTED) && v->selectionMode() == QAbstractItemView::SingleSelection)
      flags = QItemSelectionModel::ClearAndSelect;
    // The Rows flag extends the one index to the whole row, which isRowSelected and selectedRows
    // need in order to count it.
    s->select(index, flags | QItemSelectionModel::Rows);
  }
  return true;
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  OwnerDataView* v = ViewOf(this);
  if (!v || item < 0 || item >= v->Model()->rowCount()) return 0;
  UINT state = 0;
  if (v->selectionModel()->isRowSelected(item, QModelIndex())) state |= LVIS_SELECTED;
  if (v->selectionModel()->currentIndex().row() == item) state |= LVIS_FOCUSED;
  return state & mask;
}

BOOL CListCtrl::EnsureVisible(int item, BOOL) {
  OwnerDataView* v = ViewOf(this);
  if (!v || item < 0 || item >= v->Model()->rowCount()) return false;
  // Scrolls only as far as needed; a row already in full view stays where it is.
  v->scrollTo(v->Model()->index(item, 0), QAbstractItemView::EnsureVisible);
  return true;
}

// Replaces the whole style rather than merging bits, so a caller that wants to add one must
// include those from GetExtendedStyle.
DWORD CListCtrl::SetExtendedStyle(DWORD style) {
  const DWORD previous = extendedStyle_;
  extendedStyle_ = style;
  if (OwnerDataView* v = ViewOf(this))
    v->setSelectionBehavior((style & LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                           : QAbstractItemView::SelectItems);
  return previous;
}

int CListCtrl::GetTopIndex() const {
  OwnerDataView* v = ViewOf(this);
  if (!v) return 0;
  // A row partly cut off at the top edge still counts as the top one. An empty list gives -1 from
  // rowAt, reported as 0.
  return std::max(0, v->rowAt(0));
}

int CListCtrl::GetCountPerPage() const {
  OwnerDataView* v = ViewOf(this);
  if (!v) return 0;
  const int row = v->verticalHeader()->defaultSectionSize();
  // Counts whole rows only: a viewport 200 pixels high with rows of 21 gives 9.
  return row > 0 ? v->viewport()->height() / row : 0;
}

BOOL CListCtrl::GetItemRect(int item, CRect* rect, UINT) const {
  OwnerDataView* v = ViewOf(this);
  if (!v || !rect || item < 0 || item >= v->Model()->rowCount()) return false;
  // This covers column 0 alone, in viewport coordinates; the next two lines widen it to the full
  // visible width.
  QRect r = v->visualRect(v->Model()->index(item, 0));
  r.setLeft(0);
  r.setRight(v->viewport()->width() - 1);
  const QPoint origin = v->viewport()->mapTo(v, QPoint(0, 0));
  // Moves from the viewport to the control, whose heading row lies above the viewport. With a
  // heading 24 pixels high, a first row at 0 to 20 becomes 24 to 44. QRect's right and bottom are
  // inclusive, so CRect gets one more, here a bottom of 45.
  r.translate(origin);
  *rect = CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
  return true;
}

// Nothing is cached in owner-data mode: each call sends LVN_GETDISPINFO to the parent again.
std::string CListCtrl::GetItemText(int item, int subItem) const {
  OwnerDataView* v = ViewOf(this);
  return v ? v->Model()->AskText(item, subItem) : std::string();
}

BOOL CListCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  // A control that already has a window is refused, so its widget is not replaced.
  if (GetSafeHwnd()) return false;
  QWidget* widget =
      MakeListWidget(parent ? parent->GetClientWidget() : nullptr, style, style & LVS_OWNERDATA);
  // An explicit hide keeps Qt from showing the child together with its parent; it appears only
  // once something shows it.
  widget->setVisible(false);
  CREATESTRUCT cs{"SysListView32", nullptr, style | WS_CHILD, 0, rect, parent, id};
  return AttachNewWidget(widget, cs);
}

int CListCtrl::InsertItem(int item, const char* text) {
  OwnerDataView* v = ViewOf(this);
  // Owner-data rows have nowhere to keep a text, so this, SetItemText and DeleteItem fail in that
  // mode.
  if (!v || v->Model()->ownerData_) return -1;
  return v->Model()->InsertRow(item, QString::fromUtf8(text ? text : ""));
}

// Does not create rows: the item must exist already, while missing cells within it are added.
BOOL CListCtrl::SetItemText(int item, int subItem, const char* text) {
  OwnerDataView* v = ViewOf(this);
  return v && !v->Model()->ownerData_ &&
         v->Model()->SetCell(item, subItem, QString::fromUtf8(text ? text : ""));
}

// Later rows move up by one, so a caller removing several by index should go from the highest
// down.
BOOL CListCtrl::DeleteItem(int item) {
  OwnerDataView* v = ViewOf(this);
  return v && !v->Model()->ownerData_ && v->Model()->RemoveRow(item);
}

BOOL CListCtrl::SetColumn(int column, const LVCOLUMN* info) {
  OwnerDataView* v = ViewOf(this);
  const Column* c = v ? v->Model()->ColumnAt(column) : nullptr;
  if (!c || !info) return false;
  // Without LVCF_TEXT the present heading is passed back in, so changing only the width or format
  // keeps the title.
  const QString heading =
      (info->mask & LVCF_TEXT) ? QString::fromUtf8(info->pszText ? info->pszText : "") : c->heading;
  v->Model()->SetHeading(column, heading, info->fmt, info->mask & LVCF_FMT);
  if (info->mask & LVCF_WIDTH) v->setColumnWidth(column, info->cx);
  return true;
}

// The bare advance of the text, without cell margins; a column sized to exactly this width leaves
// no room for them.
int CListCtrl::GetStringWidth(const char* text) const {
  OwnerDataView* v = ViewOf(this);
  return v ? v->fontMetrics().horizontalAdvance(QString::fromUtf8(text ? text : "")) : 0;
}

int CListCtrl::GetNextItem(int start, UINT flags) const {
  OwnerDataView* v = ViewOf(this);
  if (!v) return -1;
  // Starts after the given row, so passing back each result walks the matches: with rows 2 and 5
  // selected, -1 gives 2, 2 gives 5 and 5 gives -1. Without LVNI_SELECTED any row matches.
  for (int row = std::max(0, start + 1); row < v->Model()->rowCount(); ++row)
    if (!(flags & LVNI_SELECTED) || v->selectionModel()->isRowSelected(row, QModelIndex())) return row;
  return -1;
}

UINT CListCtrl::GetSelectedCount() const {
  OwnerDataView* v = ViewOf(this);
  return v ? UINT(v->selectionModel()->selectedRows().size()) : 0;
}

// ---- list view -----------------------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CListView, CCtrlView)
