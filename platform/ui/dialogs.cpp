// Dialogs from templates: the controls a template names, found by their ids; modal and
// modeless dialogs; data exchange; the typed control views; the file dialogs are in file_dialogs.cpp.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSlider>
#include <algorithm>

#include "platform/ui/ui_internal.h"

using namespace ui_internal;

namespace {

// Turns dialog templates into Qt widgets wrapped in CWnd objects and runs the dialogs made of
// them. CreateFromTemplate attaches a hidden window, CreateDialogControls fills it by way of
// MakeControl, and only then is WM_INITDIALOG sent, so that the first data exchange finds its
// controls. Qt signals of the controls go back through NotifyParent as WM_COMMAND or scroll
// messages, while the typed control methods cast their widget to the Qt class they need and return
// a neutral or error value when it is another. DoModal waits until EndDialog sets the shared
// ended_ and result_, or lets this hook answer in place of the user.
ModalDialogHook modalDialogHook;

// Dynamic property on the slider's widget that keeps a thumb length set by SetThumbLength. While
// it is absent, GetThumbLength works the length out from the control's size.
const char* const kThumbProperty = "velmoThumbLength";

// A null class name matches nothing, so such an item falls through to the plain window at the end
// of MakeControl.
bool IsClass(const char* a, const char* b) { return a && QString(a).compare(b, Qt::CaseInsensitive) == 0; }

// Windows sorts list and combo boxes without regard to case.
int SortedPosition(const QStringList& items, const QString& text) {
  // Equal texts are passed over too, so a new item lands after its equals: "Banana" put into
  // apple, banana, cherry gets position 2. The items must already be in this order, because the
  // scan stops at the first greater one.
  int i = 0;
  while (i < items.size() && QString::compare(items[i], text, Qt::CaseInsensitive) <= 0) ++i;
  return i;
}

// Translates the slider's actions into trackbar codes, with the code in the low word and the
// position in the high word of wParam. The orientation is read once, here, so it must be set
// before this call.
void ConnectSlider(QSlider* slider) {
  QPointer<QSlider> s(slider);
  const UINT message = slider->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
  QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [s, message](int action) {
    if (!s) return;
    // Dragging arrives as SliderMove, which has no case below and keeps this code.
    UINT code = TB_THUMBTRACK;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd:
        code = TB_LINEDOWN;
        break;
      case QAbstractSlider::SliderSingleStepSub:
        code = TB_LINEUP;
        break;
      case QAbstractSlider::SliderPageStepAdd:
        code = TB_PAGEDOWN;
        break;
      case QAbstractSlider::SliderPageStepSub:
        code = TB_PAGEUP;
        break;
      case QAbstractSlider::SliderToMinimum:
        code = TB_TOP;
        break;
      case QAbstractSlider::SliderToMaximum:
        code = TB_BOTTOM;
        break;
      default:
        break;
    }
    // Qt emits actionTriggered after moving sliderPosition but before value follows. Reading
    // value() here would report the position before the action.
    NotifyParent(s, message, MAKEWPARAM(code, unsigned(s->sliderPosition())));
  });
  // Letting go of the thumb is no slider action, so the end of a drag needs its own signal.
  QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [s, message] {
    if (s) NotifyParent(s, message, MAKEWPARAM(TB_ENDTRACK, unsigned(s->sliderPosition())));
  });
}

// Makes the widget for one template item and puts the matching CWnd type into wrapper. radioGroup
// lives on from item to item: neighbouring radio buttons share it, and any other kind of control
// resets it to null. Radio A, radio B, a label, radio C thus give the groups {A, B} and {C}.
QWidget* MakeControl(QWidget* parent, const DialogItemTemplate& item, std::unique_ptr<CWnd>& wrapper,
                     QButtonGroup*& radioGroup) {
  const QString text = QString::fromUtf8(item.text ? item.text : "");
  const DWORD style = item.style;
  if (IsClass(item.className, "BUTTON")) {
    const DWORD type = style & BS_TYPEMASK;
    wrapper = std::make_unique<CButton>();
    QAbstractButton* button;
    if (type == BS_GROUPBOX) {
      radioGroup = nullptr;
      // The frame is no button to click, so the CButton made above is replaced by a plain CWnd.
      wrapper = std::make_unique<CWnd>();
      auto* box = new QGroupBox(text, parent);
      return box;
    }
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
      button = new QCheckBox(text, parent);
      radioGroup = nullptr;
    } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      auto* radio = new QRadioButton(text, parent);
      // Qt's auto-exclusion would tie together all radio buttons with the same parent, across the
      // template's groups. The QButtonGroup takes over that work.
      radio->setAutoExclusive(false);
      // WS_GROUP starts a new group even directly after another radio button.
      if (!radioGroup || (style & WS_GROUP)) {
        radioGroup = new QButtonGroup(parent);
        radioGroup->setExclusive(true);
      }
      radioGroup->addButton(radio);
      button = radio;
    } else {
      auto* push = new QPushButton(text, parent);
      push->setDefault(type == BS_DEFPUSHBUTTON);
      push->setAutoDefault(false);
      button = push;
      radioGroup = nullptr;
    }
    QPointer<QAbstractButton> b(button);
    // clicked comes from the user's click and not from setChecked, so SetCheck does not send
    // BN_CLICKED.
    QObject::connect(button, &QAbstractButton::clicked, button, [b] {
      if (b) NotifyParent(b, WM_COMMAND, BN_CLICKED);
    });
    return button;
  }
  radioGroup = nullptr;
  if (IsClass(item.className, "STATIC")) {
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_BITMAP) {
      wrapper = std::make_unique<CStatic>();
      return new WindowBridge(parent, WindowBridge::Role::Whole);
    }
    wrapper = std::make_unique<CStatic>();
    auto* label = new QLabel(parent);
    if (type == SS_ICON) {
      bool ok = false;
      // The text "#12" names icon 12. Without the '#', or with something other than a number after
      // it, ok stays false and the label remains empty.
      const UINT id = text.startsWith('#') ? text.mid(1).toUInt(&ok) : 0;
      const QImage icon = ok ? LoadIconResource(id) : QImage();
      if (!icon.isNull()) label->setPixmap(QPixmap::fromImage(icon));
    } else {
      label->setText(text);
      label->setAlignment(type == SS_CENTER  ? Qt::AlignHCenter | Qt::AlignTop
                          : type == SS_RIGHT ? Qt::AlignRight | Qt::AlignTop
                                             : Qt::AlignLeft | Qt::AlignTop);
    }
    if (style & SS_SUNKEN) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
  }
  if (IsClass(item.className, "EDIT")) {
    wrapper = std::make_unique<CEdit>();
    if (style & ES_MULTILINE) {
      auto* edit = new QPlainTextEdit(text, parent);
      edit->setReadOnly(style & ES_READONLY);
      QPointer<QPlainTextEdit> e(edit);
      // textChanged fires for changes made by code as well as for typing. The template's text went
      // in through the constructor, before this connection, and so causes no EN_CHANGE.
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [e] {
        if (e) NotifyParent(e, WM_COMMAND, EN_CHANGE);
      });
      return edit;
    }
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(style & ES_READONLY);
    // The validator restricts what is typed; text set by code bypasses it. The pattern also
    // accepts an empty field.
    if (style & ES_NUMBER)
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    QPointer<QLineEdit> e(edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [e] {
      if (e) NotifyParent(e, WM_COMMAND, EN_CHANGE);
    });
    return edit;
  }
  if (IsClass(item.className, "COMBOBOX")) {
    wrapper = std::make_unique<CComboBox>();
    auto* combo = new QComboBox(parent);
    // The combo box kinds are numbers in the two low bits, not separate flags: CBS_DROPDOWN is 2
    // and CBS_DROPDOWNLIST is 3. Testing the CBS_DROPDOWN bit alone would make drop-down lists
    // editable too.
    combo->setEditable((style & 3) == CBS_DROPDOWN);
    // AddString reads this property and finds the sorted place itself; Qt is not asked to sort.
    combo->setProperty("velmoSorted", bool(style & CBS_SORT));
    QPointer<QComboBox> c(combo);
    // activated reports the user's choice only, even when the same item is chosen again. SetCurSel
    // therefore sends no CBN_SELCHANGE.
    QObject::connect(combo, &QComboBox::activated, combo, [c] {
      if (c) NotifyParent(c, WM_COMMAND, CBN_SELCHANGE);
    });
    // Only an editable combo box has a line edit. textEdited, unlike textChanged, stays silent
    // when code sets the text.
    if (QLineEdit* edit = combo->lineEdit())
      QObject::connect(edit, &QLineEdit::textEdited, combo, [c] {
        if (c) NotifyParent(c, WM_COMMAND, CBN_EDITCHANGE);
      });
    return combo;
  }
  if (IsClass(item.className, "LISTBOX")) {
    wrapper = std::make_unique<CListBox>();
    auto* list = new QListWidget(parent);
    list->setProperty("velmoSorted", bool(style & LBS_SORT));
    if (style & LBS_EXTENDEDSEL) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (style & LBS_NOTIFY) {
      QPointer<QListWidget> l(list);
      QObject::connect(list, &QListWidget::itemClicked, list, [l] {
        if (l) NotifyParent(l, WM_COMMAND, LBN_SELCHANGE);
      });
      QObject::connect(list, &QListWidget::itemDoubleClicked, list, [l] {
        if (l) NotifyParent(l, WM_COMMAND, LBN_DBLCLK);
      });
    }
    return list;
  }
  if (IsClass(item.className, "msctls_trackbar32")) {
    wrapper = std::make_unique<CSliderCtrl>();
    const bool vertical = style & TBS_VERT;
    auto* slider = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, parent);
    // A vertical trackbar has its minimum at the top.
    slider->setInvertedAppearance(vertical);
    // Keys and wheel have to turn round together with the appearance: the Down key now raises the
    // value and moves the thumb down.
    slider->setInvertedControls(vertical);
    slider->setRange(0, 100);
    if (style & TBS_NOTICKS)
      slider->setTickPosition(QSlider::NoTicks);
    else
      slider->setTickPosition(vertical ? QSlider::TicksRight : QSlider::TicksBelow);
    ConnectSlider(slider);
    return slider;
  }
  if (IsClass(item.className, "msctls_progress32")) {
    wrapper = std::make_unique<CProgressCtrl>();
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
  }
  if (IsClass(item.className, "SysListView32")) return MakeListView(parent, item, wrapper);
  if (IsClass(item.className, "msctls_updown32")) return MakeUpDown(parent, item, wrapper);
  // An unknown class still gets a window and a wrapper, so the item keeps its place and id in the
  // dialog.
  wrapper = std::make_unique<CWnd>();
  return new WindowBridge(parent, WindowBridge::Role::Whole);
}

}  // namespace

// Makes the controls in template order, which is also the order DDX_Radio relies on to find a
// group. base is handed on to the conversion from dialog units to pixels.
void CreateDialogControls(CWnd* parent, const DialogTemplate& dt, CSize base) {
  QButtonGroup* radioGroup = nullptr;
  for (const DialogItemTemplate& item : dt.items) {
    std::unique_ptr<CWnd> wrapper;
    QWidget* widget = MakeControl(parent->GetClientWidget(), item, wrapper, radioGroup);
    // Controls stay hidden here; CreateFromTemplate shows those with WS_VISIBLE once WM_INITDIALOG
    // has been handled.
    widget->setVisible(false);
    CRect r = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, base);
    // The height in a combo box's template covers the dropped-down list as well, so the closed
    // control takes Qt's preferred height instead.
    if (qobject_cast<QComboBox*>(widget)) r.bottom = r.top + widget->sizeHint().height();
    const bool picture = IsClass(item.className, "STATIC");
    const bool bitmap = picture && (item.style & SS_TYPEMASK) == SS_BITMAP;
    // A picture's text names its resource: it is no caption to show over the picture.
    const bool named = bitmap || (picture && (item.style & SS_TYPEMASK) == SS_ICON);
    CREATESTRUCT cs{
        item.className, named ? nullptr : item.text, item.style | WS_CHILD, item.exStyle, r, parent, item.id};
    // An item that cannot be attached is left out, and the remaining ones are still created.
    if (!wrapper->AttachNewWidget(widget, cs)) continue;
    // "#12" loads bitmap 12. If loading fails, the control stays without a picture.
    if (bitmap && item.text && item.text[0] == '#') {
      auto* picture = static_cast<CStatic*>(wrapper.get());
      auto owned = std::make_unique<CBitmap>();
      if (owned->LoadBitmap(UINT(std::atoi(item.text + 1)))) {
        // SetBitmap must come before the move in the next line, which empties owned. It also
        // resizes the control to the picture, overriding the template's size.
        picture->SetBitmap(owned.get());
        picture->AdoptBitmap(std::move(owned));
      }
    }
    AdoptControl(parent, std::move(wrapper));
  }
}

// ---- controls ----------------------------------------------------------------------------------
int CButton::GetCheck() const {
  auto* b = qobject_cast<QAbstractButton*>(GetWidget());
  return b && b->isChecked() ? 1 : 0;
}

// Checking a button in an exclusive group unchecks the others by itself. Only clearing needs the
// group opened for a moment, and exclusivity is restored straight after.
void CButton::SetCheck(int check) {
  auto* b = qobject_cast<QAbstractButton*>(GetWidget());
  if (!b) return;
  QButtonGroup* group = b->group();
  // An exclusive group would refuse to clear its checked button.
  const bool exclusive = group && group->exclusive();
  if (exclusive && !check) group->setExclusive(false);
  b->setChecked(check != 0);
  if (exclusive && !check) group->setExclusive(true);
}

// Paints only when a bitmap with an image is set; otherwise the message goes to CWnd. The picture
// is drawn unscaled from the top left corner.
LRESULT CStatic::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT && bitmap_ && bitmap_->Image()) {
    CPaintDC dc(this);
    if (QPainter* p = dc.Painter()) p->drawImage(0, 0, *bitmap_->Image());
    return 0;
  }
  return CWnd::HandleMessage(message, wParam, lParam);
}

// Shows a bitmap the control merely borrows, so it must outlive its use here. Null removes the
// picture and leaves the size as it is.
CBitmap* CStatic::SetBitmap(CBitmap* bitmap) {
  CBitmap* previous = bitmap_;
  bitmap_ = bitmap;
  if (bitmap && GetWidget() && !bitmap->IsNull()) {
    // A picture control takes its picture's size.
    const CSize size = bitmap->GetSize();
    GetWidget()->resize(size.cx, size.cy);
  }
  Invalidate();
  // If the replaced bitmap was the adopted one, the control gives up ownership and the caller
  // receives it along with the pointer. Any other previous bitmap still belongs to whoever set it.
  if (previous && previous == ownedBitmap_.get()) {
    ownedBitmap_.release();
    return previous;
  }
  return previous;
}

// Takes ownership without showing anything. It should be the same bitmap SetBitmap was given,
// since SetBitmap recognises the owned one by comparing pointers.
void CStatic::AdoptBitmap(std::unique_ptr<CBitmap> bitmap) { ownedBitmap_ = std::move(bitmap); }

int CEdit::GetFirstVisibleLine() const {
  // QPlainTextEdit's vertical scroll bar counts in lines, so its value is the first visible line.
  // A single-line edit gives 0.
  if (auto* e = qobject_cast<QPlainTextEdit*>(GetWidget())) return e->verticalScrollBar()->value();
  return 0;
}

void CEdit::LineScroll(int lines) {
  if (auto* e = qobject_cast<QPlainTextEdit*>(GetWidget())) {
    QScrollBar* bar = e->verticalScrollBar();
    bar->setValue(bar->value() + lines);
  }
}

void CEdit::SetReadOnly(BOOL on) {
  if (auto* e = qobject_cast<QLineEdit*>(GetWidget())) e->setReadOnly(on);
  if (auto* e = qobject_cast<QPlainTextEdit*>(GetWidget())) e->setReadOnly(on);
}

int CComboBox::AddString(const std::string& text) {
  auto* c = qobject_cast<QComboBox*>(GetWidget());
  if (!c) return CB_ERR;
  const QString q = QString::fromStdString(text);
  int at = c->count();
  if (c->property("velmoSorted").toBool()) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    at = SortedPosition(items, q);
  }
  // Read before inserting, because Qt selects the first item added to an empty combo box that is
  // not editable. With a, c and c selected (1), adding b at 1 restores the selection as 2; no
  // selection (-1) stays -1.
  const int selected = c->currentIndex();
  c->insertItem(at, q);
  // Adding never selects anything.
  c->setCurrentIndex(selected >= at && selected >= 0 ? selected + 1 : selected);
  return at;
}

int CComboBox::GetCount() const {
  auto* c = qobject_cast<QComboBox*>(GetWidget());
  return c ? c->count() : CB_ERR;
}

int CComboBox::GetCurSel() const {
  auto* c = qobject_cast<QComboBox*>(GetWidget());
  return c ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
  auto* c = qobject_cast<QComboBox*>(GetWidget());
  if (!c) return CB_ERR;
  // An index of -1 is the way to clear the selection, and it returns CB_ERR like any other index
  // out of range.
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return CB_ERR;
  }
  c->setCurrentIndex(index);
  return index;
}

int CComboBox::FindString(int startAfter, const std::string& prefix) const {
  auto* c = qobject_cast<QComboBox*>(GetWidget());
  if (!c || c->count() == 0) return CB_ERR;
  const QString p = QString::fromStdString(prefix);
  const int n = c->count();
  // The search runs from the item after startAfter round to it.
  for (int k = 1; k <= n; ++k) {
    // With four items and startAfter 2 the order is 3, 0, 1, 2, so the starting item is tried
    // last. A startAfter of -1 begins at item 0.
    const int i = (startAfter + k + n) % n;
    if (c->itemText(i).startsWith(p, Qt::CaseInsensitive)) return i;
  }
  return CB_ERR;
}

int CComboBox::SelectString(int startAfter, const std::string& prefix) {
  // Without a match the current selection is left alone; DDX_CBString handles that case itself.
  const int i = FindString(startAfter, prefix);
  if (i != CB_ERR) SetCurSel(i);
  return i;
}

std::string CComboBox::GetLBText(int index) const {
  auto* c = qobject_cast<QComboBox*>(GetWidget());
  if (!c || index < 0 || index >= c->count()) return {};
  return c->itemText(index).toStdString();
}

void CComboBox::ResetContent() {
  if (auto* c = qobject_cast<QComboBox*>(GetWidget())) c->clear();
}

int CListBox::AddString(const std::string& text) {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  if (!l) return LB_ERR;
  const QString q = QString::fromStdString(text);
  int at = l->count();
  if (l->property("velmoSorted").toBool()) {
    QStringList items;
    for (int i = 0; i < l->count(); ++i) items << l->item(i)->text();
    at = SortedPosition(items, q);
  }
  l->insertItem(at, q);
  return at;
}

int CListBox::GetCount() const {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  return l ? l->count() : LB_ERR;
}

std::string CListBox::GetText(int index) const {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  if (!l || index < 0 || index >= l->count()) return {};
  return l->item(index)->text().toStdString();
}

int CListBox::GetCurSel() const {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  return l ? l->currentRow() : LB_ERR;
}

int CListBox::SetCurSel(int index) {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  if (!l) return LB_ERR;
  // The row is read back afterwards, so an index that selects nothing yields -1 rather than the
  // index passed in.
  l->setCurrentRow(index);
  return l->currentRow();
}

void CListBox::ResetContent() {
  if (auto* l = qobject_cast<QListWidget*>(GetWidget())) l->clear();
}

int CListBox::DeleteString(int index) {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  // takeItem only detaches the item and leaves it to the caller to delete. The return value is the
  // number of items left.
  delete l->takeItem(index);
  return l->count();
}

int CListBox::GetSel(int index) const {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  return l->item(index)->isSelected() ? 1 : 0;
}

int CListBox::SetSel(int index, BOOL select) {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  if (!l || index < -1 || index >= l->count()) return LB_ERR;
  // Index -1 stands for every item in the list.
  if (index == -1) {
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(select != 0);
  } else {
    l->item(index)->setSelected(select != 0);
  }
  return 0;
}

void CListBox::SetTopIndex(int index) {
  auto* l = qobject_cast<QListWidget*>(GetWidget());
  if (l && index >= 0 && index < l->count()) l->scrollToItem(l->item(index));
}

int CListBox::Dir(UINT attributes, const char* wildcard) {
  if (!wildcard) return LB_ERR;
  // A folder before the pattern is listed instead of the current directory.
  const std::string spec = wildcard;
  const size_t slash = spec.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : spec.substr(0, slash);
  std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
  // "*.*" has always meant every name, with or without a dot.
  if (pattern == "*.*") pattern = "*";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return LB_ERR;
  int added = 0;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    // stat follows symbolic links, so a link counts as what it points to and a dangling one is
    // skipped.
    if (stat((folder + "/" + name).c_str(), &st) != 0) continue;
    const bool isFolder = S_ISDIR(st.st_mode);
    // Folders are listed only on request through DDL_DIRECTORY, regular files always, and devices,
    // pipes or sockets never.
    if (isFolder ? !(attributes & DDL_DIRECTORY) : !S_ISREG(st.st_mode)) continue;
    // Names are matched as the original's file system matched them: without regard to case.
    if (fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0) continue;
    // Square brackets mark folders among the file names. readdir gives no particular order, so the
    // names are sorted only if the list box has LBS_SORT.
    AddString(isFolder ? std::string("[") + name + "]" : std::string(name));
    ++added;
  }
  closedir(dir);
  return added;
}

void CProgressCtrl::SetRange32(int lower, int upper) {
  // An upper end below the lower one is raised to it, so the range never runs backwards.
  if (auto* b = qobject_cast<QProgressBar*>(GetWidget())) b->setRange(lower, std::max(lower, upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  auto* b = qobject_cast<QProgressBar*>(GetWidget());
  lower = b ? b->minimum() : 0;
  upper = b ? b->maximum() : 0;
}

int CProgressCtrl::SetPos(int pos) {
  auto* b = qobject_cast<QProgressBar*>(GetWidget());
  if (!b) return 0;
  // After a reset QProgressBar holds minimum - 1. Changing the range from 0..100 to 50..200 at
  // value 0 leaves 49, which is reported as 50 here and in GetPos.
  const int previous = b->value() < b->minimum() ? b->minimum() : b->value();
  // As the common control: a position outside the range is taken at its nearest end.
  b->setValue(std::clamp(pos, b->minimum(), b->maximum()));
  return previous;
}

int CProgressCtrl::GetPos() const {
  auto* b = qobject_cast<QProgressBar*>(GetWidget());
  return b ? std::max(b->value(), b->minimum()) : 0;
}

void CSliderCtrl::SetRange(int min, int max, BOOL redraw) {
  if (auto* s = qobject_cast<QSlider*>(GetWidget())) {
    // The slider emits nothing while the blocker lives, so a change of range made by the program
    // is not announced as a move.
    const QSignalBlocker quiet(s);
    s->setRange(min, max);
    if (redraw) s->update();
  }
}

void CSliderCtrl::SetRangeMax(int max, BOOL redraw) { SetRange(GetRangeMin(), max, redraw); }

int CSliderCtrl::GetRangeMin() const {
  auto* s = qobject_cast<QSlider*>(GetWidget());
  return s ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
  auto* s = qobject_cast<QSlider*>(GetWidget());
  return s ? s->maximum() : 0;
}

void CSliderCtrl::SetPos(int pos) {
  if (auto* s = qobject_cast<QSlider*>(GetWidget())) {
    const QSignalBlocker quiet(s);
    s->setValue(pos);
    // setValue has limited pos to the range, and the slider position is brought to that same value
    // because GetPos reads the position.
    s->setSliderPosition(s->value());
  }
}

int CSliderCtrl::GetPos() const {
  auto* s = qobject_cast<QSlider*>(GetWidget());
  // During a scroll notification sliderPosition is already the new place while value() may lag
  // behind, so this agrees with the position in the message.
  return s ? s->sliderPosition() : 0;
}

void CSliderCtrl::SetTicFreq(int frequency) {
  if (auto* s = qobject_cast<QSlider*>(GetWidget())) s->setTickInterval(frequency);
}

void CSliderCtrl::SetPageSize(int size) {
  if (auto* s = qobject_cast<QSlider*>(GetWidget())) s->setPageStep(size);
}

int CSliderCtrl::GetPageSize() const {
  auto* s = qobject_cast<QSlider*>(GetWidget());
  return s ? s->pageStep() : 0;
}

void CSliderCtrl::SetThumbLength(int length) {
  if (QWidget* w = GetWidget()) w->setProperty(kThumbProperty, length);
}

int CSliderCtrl::GetThumbLength() const {
  QWidget* w = GetWidget();
  if (!w) return 0;
  const QVariant v = w->property(kThumbProperty);
  // A stored length wins, even 0. Without one, a vertical slider 30 pixels wide gives 15.
  if (v.isValid()) return v.toInt();
  // The trackbar's own thumb: as long as the control is thick, less its margins.
  auto* s = qobject_cast<QSlider*>(w);
  const int thickness = s && s->orientation() == Qt::Vertical ? w->width() : w->height();
  return std::max(0, thickness / 2);
}

// ---- data exchange -----------------------------------------------------------------------------
void DDX_Text(CDataExchange* dx, UINT id, std::string& value) {
  // The DDX functions copy from control to variable when m_bSaveAndValidate is set and the other
  // way otherwise. An id without a control leaves the variable untouched.
  CWnd* item = dx->m_pDlgWnd->GetDlgItem(id);
  if (!item) return;
  if (dx->m_bSaveAndValidate)
    value = item->GetWindowText();
  else
    item->SetWindowText(value);
}

void DDX_Check(CDataExchange* dx, UINT id, int& value) {
  // The cast is unchecked, so the id must belong to a button.
  auto* item = static_cast<CButton*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (!item) return;
  if (dx->m_bSaveAndValidate)
    value = item->GetCheck();
  else
    item->SetCheck(value);
}

void DDX_Radio(CDataExchange* dx, UINT id, int& value) {
  // id names the first button of the group, and value is the zero-based place of the checked one:
  // with the second of three checked it is 1, with none checked -1.
  CWnd* first = dx->m_pDlgWnd->GetDlgItem(id);
  if (!first) return;
  // The group: the radio buttons from the first one up to the next group start or the first
  // control that is no radio button, in dialog order.
  std::vector<CButton*> group;
  bool inGroup = false;
  for (CWnd* child : ChildWindows(dx->m_pDlgWnd)) {
    // The first button is tested before WS_GROUP, since it normally carries that style itself and
    // would otherwise end its own group.
    if (child == first) {
      inGroup = true;
    } else if (inGroup && (child->GetStyle() & WS_GROUP)) {
      break;
    }
    if (!inGroup) continue;
    if (!qobject_cast<QRadioButton*>(child->GetWidget())) break;
    group.push_back(static_cast<CButton*>(child));
  }
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (group[i]->GetCheck()) {
        value = int(i);
        break;
      }
  } else {
    // A value of -1, or one past the end, clears every button.
    for (size_t i = 0; i < group.size(); ++i) group[i]->SetCheck(int(i) == value ? 1 : 0);
  }
}

void DDX_CBString(CDataExchange* dx, UINT id, std::string& value) {
  auto* combo = static_cast<CComboBox*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (!combo) return;
  auto* c = qobject_cast<QComboBox*>(combo->GetWidget());
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    value = c->currentText().toStdString();
    return;
  }
  // SelectString takes the first item that begins with the value, ignoring case. With no such item
  // an editable box shows the value as typed text, and a plain list shows no selection.
  if (combo->SelectString(-1, value) == CB_ERR) {
    if (c->isEditable())
      c->setEditText(QString::fromStdString(value));
    else
      c->setCurrentIndex(-1);
  }
}

void DDX_CBIndex(CDataExchange* dx, UINT id, int& index) {
  auto* combo = static_cast<CComboBox*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (!combo) return;
  // -1 means no selection in both directions.
  if (dx->m_bSaveAndValidate)
    index = combo->GetCurSel();
  else
    combo->SetCurSel(index);
}

void DDX_Control(CDataExchange* dx, UINT id, CWnd& control) {
  // Binds the member to its control on the first exchange, whichever direction that has. Later
  // UpdateData calls find a handle and do nothing.
  if (!control.GetSafeHwnd()) control.SubclassDlgItem(id, dx->m_pDlgWnd);
}

// ---- dialogs ---------------------------------------------------------------------------------------
void SetModalDialogHook(ModalDialogHook hook) { modalDialogHook = std::move(hook); }

// Only remembers the template and parent; the window is made by DoModal or Create.
CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

BOOL CDialog::CreateFromTemplate(CWnd* parent, bool child) {
  const DialogTemplate* t = ownTemplate_ ? ownTemplate_ : FindDialogTemplate(templateId_);
  // A dialog that already has a window is refused, as is an id without a template.
  if (!t || GetSafeHwnd()) return false;
  // A child dialog lies inside the parent's client area, while a separate one is a Qt dialog
  // window owned by the parent's own widget.
  QWidget* parentWidget = parent ? (child ? parent->GetClientWidget() : parent->GetWidget()) : nullptr;
  auto* widget =
      new WindowBridge(parentWidget, WindowBridge::Role::Whole, child ? Qt::WindowFlags() : Qt::Dialog);
  widget->setVisible(false);
  const CSize size = DialogUnitsToPixels(0, 0, t->cx, t->cy).Size();
  CRect r(0, 0, size.cx, size.cy);
  if (!child && parent && parent->GetWidget()) {
    CRect owner;
    parent->GetWindowRect(&owner);
    // Centres the dialog on its owner: for an owner of 800 x 600 at 100,50 and a dialog of 300 x
    // 200, the corner comes to 350,250.
    r.OffsetRect(owner.left + (owner.Width() - size.cx) / 2, owner.top + (owner.Height() - size.cy) / 2);
  }
  // WS_VISIBLE is held back until the controls exist and are initialised; the end of this method
  // looks at the template's own style for it.
  const DWORD style = (t->style & ~WS_VISIBLE) | (child ? WS_CHILD : 0);
  CREATESTRUCT cs{"#32770", t->caption, style, 0, r, parent, 0};
  if (!AttachNewWidget(widget, cs)) return false;
  // A sizing border lets the user resize the dialog; any other dialog keeps its size.
  if (!child && !(t->style & WS_THICKFRAME)) widget->setFixedSize(size.cx, size.cy);
  CreateDialogControls(this, *t);
  // The handle is kept because the WM_INITDIALOG handler may destroy the window. A modeless dialog
  // does so when it calls EndDialog there, and creation then reports failure.
  const HWND self = GetSafeHwnd();
  SendMessage(WM_INITDIALOG);
  if (!IsWindow(self)) return false;
  for (CWnd* c : ChildWindows(this))
    if (c->GetStyle() & WS_VISIBLE) c->GetWidget()->setVisible(true);
  if (t->style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return true;
}

INT_PTR CDialog::DoModal() {
  // These are set before the window exists, because EndDialog may already run during WM_INITDIALOG
  // and depends on modal_. Starting from IDCANCEL makes a window destroyed without EndDialog count
  // as cancelled.
  modal_ = true;
  ended_ = false;
  result_ = IDCANCEL;
  if (!CreateFromTemplate(parent_, false)) return -1;
  const HWND self = GetSafeHwnd();
  if (ended_) {
    // Ended while it was being initialised: it never shows.
  } else if (modalDialogHook) {
    const int answer = modalDialogHook(*this);
    // The hook may have ended or destroyed the dialog itself, and then its answer is ignored. OK
    // and Cancel go through WM_COMMAND, so they validate and run overrides just like a click.
    if (!ended_ && IsWindow(self)) {
      if (answer == IDOK)
        SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
      else if (answer == IDCANCEL)
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
      else
        EndDialog(answer);
    }
    // An OK that did not validate leaves the dialog open: the answer counts as a cancel.
    if (!ended_) result_ = IDCANCEL;
  } else {
    QWidget* w = GetWidget();
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    // The loop sleeps until events arrive and checks after each batch whether the dialog has ended
    // or its window has gone.
    QEventLoop loop;
    while (!ended_ && IsWindow(self)) loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  // EndDialog leaves a modal dialog's window standing, so it is destroyed here unless something
  // else has done so already.
  if (IsWindow(self)) DestroyWindow();
  modal_ = false;
  return result_;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  templateId_ = templateId;
  parent_ = parent;
  modal_ = false;
  return CreateFromTemplate(parent, false);
}

void CDialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  // A modal dialog is only marked as ended, which lets the running handler finish before DoModal
  // destroys the window. A modeless one has no loop waiting and goes at once.
  if (!modal_) DestroyWindow();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  // True moves the controls' contents into the variables, false fills the controls. The result is
  // false if DoDataExchange marked the exchange as failed.
  CDataExchange dx(this, saveAndValidate != 0);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  // A failed exchange keeps the dialog open, with result_ unchanged.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

// Ends without an exchange, so the variables keep the values they had.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_CLOSE:
      // Closing the window takes the same path as the Cancel button, including an overridden
      // OnCancel.
      OnCancel();
      return 0;
    case WM_COMMAND: {
      const UINT id = CommandId(wParam);
      if (id != IDOK && id != IDCANCEL) break;
      // When CommandStateQuery returns true, neither OnOK nor OnCancel runs, yet the message still
      // counts as handled. Commands with other ids go on to CWnd.
      if (!CommandStateQuery(wParam, lParam)) {
        if (id == IDOK)
          OnOK();
        else
          OnCancel();
      }
      return 1;
    }
    default:
      break;
  }
  return CWnd::HandleMessage(message, wParam, lParam);
}
