// The key-state table and pre-translation: one application-wide event filter sees every key
// event of this application's widgets before they do.
#include "platform/ui/key_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/ui_internal.h"

using namespace ui_internal;

namespace {

BYTE keyState[256];

struct FilterEntry {
  HWND window;
  CMessageFilter* filter;
};
std::vector<FilterEntry> filters;

// Qt's key codes of the characters a shifted key types on the common layout, for the keys the
// suite plays: the table must see a key go up under the code it went down with.
UINT VirtualKeyOfShifted(int key) {
  switch (key) {
    case Qt::Key_Less:
      return VK_OEM_COMMA;
    case Qt::Key_Greater:
      return VK_OEM_PERIOD;
    case Qt::Key_Question:
      return VK_OEM_2;
    case Qt::Key_Exclam:
      return '1';
    case Qt::Key_At:
      return '2';
    case Qt::Key_NumberSign:
      return '3';
    case Qt::Key_Dollar:
      return '4';
    case Qt::Key_Percent:
      return '5';
    case Qt::Key_AsciiCircum:
      return '6';
    case Qt::Key_Ampersand:
      return '7';
    case Qt::Key_Asterisk:
      return '8';
    case Qt::Key_ParenLeft:
      return '9';
    case Qt::Key_ParenRight:
      return '0';
    default:
      return 0;
  }
}

UINT KeyOf(const QKeyEvent* k) {
  const UINT vk = VirtualKeyOf(k->key());
  return vk ? vk : VirtualKeyOfShifted(k->key());
}

// The framework window a widget belongs to: the widget's own, or its nearest ancestor's.
HWND TargetOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (HWND h = WidgetHandle(w)) return h;
  return nullptr;
}

bool Contains(HWND outer, HWND inner) {
  CWnd* o = LookUp(outer);
  for (CWnd* w = LookUp(inner); w; w = w->GetParent())
    if (w == o) return true;
  return false;
}

// Offers the message to every filter whose window holds its target, innermost last as
// registered; true when one consumed it.
bool Offer(MSG& msg) {
  const std::vector<FilterEntry> current = filters;  // a filter may remove itself
  for (const FilterEntry& f : current) {
    if (!IsWindow(f.window) || !Contains(f.window, msg.hwnd)) continue;
    if (std::find_if(filters.begin(), filters.end(),
                     [&](const FilterEntry& e) { return e.filter == f.filter; }) == filters.end())
      continue;
    if (f.filter->PreTranslateMessage(&msg)) return true;
  }
  return false;
}

// Escape in a dialog is its Cancel, wherever the focus is in it, as the dialog manager
// does before any control sees the key. Not while a popup (an open combo list) or a window
// of its own inside the dialog (a message box) has the key.
bool CancelDialog(QWidget* widget, HWND target) {
  if (QApplication::activePopupWidget()) return false;
  CWnd* top = LookUp(target);
  while (top && top->GetParent() && (top->GetStyle() & WS_CHILD)) top = top->GetParent();
  auto* dialog = dynamic_cast<CDialog*>(top);
  if (!dialog || !dialog->GetWidget() || widget->window() != dialog->GetWidget()->window()) return false;
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  return true;
}

// Enter in a dialog clicks its default push button, as the dialog manager does, unless the
// focus is in a control that takes Enter itself (a multi-line edit) or a popup is open. A
// dialog without a default button leaves the key to its controls.
bool PressDefaultButton(QWidget* widget, HWND target) {
  if (QApplication::activePopupWidget()) return false;
  if (widget->inherits("QPlainTextEdit") || widget->inherits("QTextEdit")) return false;
  CWnd* top = LookUp(target);
  while (top && top->GetParent() && (top->GetStyle() & WS_CHILD)) top = top->GetParent();
  auto* dialog = dynamic_cast<CDialog*>(top);
  if (!dialog || !dialog->GetWidget() || widget->window() != dialog->GetWidget()->window()) return false;
  for (QPushButton* button : dialog->GetWidget()->findChildren<QPushButton*>())
    if (button->isDefault() && button->isEnabled() && button->window() == dialog->GetWidget()->window()) {
      button->click();
      return true;
    }
  return false;
}

class KeyInputFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) ClearKeyboardState();
        return false;
      case QEvent::WindowDeactivate:
        // The keys held now will go up elsewhere.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) ClearKeyboardState();
        return false;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        break;
      default:
        return false;
    }
    auto* k = static_cast<QKeyEvent*>(e);
    // A key event that its receiver ignores travels on to the parents, through this filter
    // again: it is taken once, where it first arrived.
    const bool travelling = k == last_ && e->type() == lastType_ && lastReceiver_ &&
                            watched->isWidgetType() &&
                            static_cast<QWidget*>(lastReceiver_.data())->parentWidget() == watched;
    last_ = k;
    lastType_ = e->type();
    lastReceiver_ = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
    if (travelling) return false;
    const UINT vk = KeyOf(k);
    const bool down = e->type() == QEvent::KeyPress;
    if (vk && vk < 256) keyState[vk] = down ? 0x80 : 0;
    if (!watched->isWidgetType()) return false;
    QWidget* widget = static_cast<QWidget*>(watched);
    MSG msg{TargetOf(widget), down ? WM_KEYDOWN : WM_KEYUP, vk, 0};
    if (!msg.hwnd) return false;
    bool consumed = vk && !filters.empty() && Offer(msg);
    if (!consumed && down && vk == VK_ESCAPE && CancelDialog(widget, msg.hwnd)) return true;
    if (!consumed && down && vk == VK_RETURN && PressDefaultButton(widget, msg.hwnd)) return true;
    if (filters.empty()) return false;
    const QString text = k->text();
    if (!consumed && down && !text.isEmpty() && text[0].isPrint()) {
      MSG chr{msg.hwnd, WM_CHAR, WPARAM(text[0].unicode()), 0};
      consumed = Offer(chr);
    }
    if (!consumed) return false;
    // Straight to the receiver's own handling: no shortcut, dialog key or parent sees it.
    static_cast<QObject*>(watched)->event(e);
    return true;
  }

 private:
  const QKeyEvent* last_ = nullptr;
  QEvent::Type lastType_ = QEvent::None;
  QPointer<QWidget> lastReceiver_;
};

void InstallFilter() {
  static QPointer<KeyInputFilter> installed;
  if (installed || !QCoreApplication::instance()) return;
  installed = new KeyInputFilter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(installed);
}

}  // namespace

namespace ui_internal {
void InstallKeyInput() { InstallFilter(); }
}  // namespace ui_internal

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return false;
  InstallFilter();
  std::memcpy(state, keyState, sizeof keyState);
  return true;
}

void ClearKeyboardState() { std::memset(keyState, 0, sizeof keyState); }

short GetAsyncKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey >= 256) return 0;
  InstallFilter();
  return (keyState[virtualKey] & 0x80) ? short(0x8000) : 0;
}

short GetKeyState(int virtualKey) { return GetAsyncKeyState(virtualKey); }

void SetKeyStateForTesting(int virtualKey, bool down) {
  if (virtualKey > 0 && virtualKey < 256) keyState[virtualKey] = down ? 0x80 : 0;
}

short VkKeyScan(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return short(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return short(0x100 | c);
  if (c >= '0' && c <= '9') return short(c);
  switch (c) {
    case ',':
      return short(VK_OEM_COMMA);
    case '<':
      return short(0x100 | VK_OEM_COMMA);
    case '.':
      return short(VK_OEM_PERIOD);
    case '>':
      return short(0x100 | VK_OEM_PERIOD);
    case '/':
      return short(VK_OEM_2);
    case '?':
      return short(0x100 | VK_OEM_2);
    case ' ':
      return short(VK_SPACE);
    default:
      return -1;
  }
}

void AddMessageFilter(CWnd* window, CMessageFilter* filter) {
  if (!window || !filter) return;
  InstallFilter();
  RemoveMessageFilter(filter);
  filters.push_back({window->GetSafeHwnd(), filter});
}

void RemoveMessageFilter(CMessageFilter* filter) {
  filters.erase(std::remove_if(filters.begin(), filters.end(),
                               [filter](const FilterEntry& e) { return e.filter == filter; }),
                filters.end());
}
