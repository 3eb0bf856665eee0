// Inside the framework: the widget that carries a window's messages, the handle table and
// the helpers the framework's files share. User-interface thread only.
#pragma once
#include <QImage>
#include <QWidget>

#include "platform/ui/ui.h"

class QAbstractButton;

namespace ui_internal {

// The handle table: handles are never reused, so a stale handle finds nothing.
HWND RegisterWindow(CWnd* wnd);
void UnregisterWindow(HWND hwnd);
void RetargetWindow(HWND hwnd, CWnd* wnd);  // subclassing
CWnd* LookUp(HWND hwnd);
// The window that owns the widget (through the widget's handle property), null for none.
CWnd* WindowOfWidget(const QWidget* widget);
void SetWidgetHandle(QWidget* widget, HWND hwnd);
HWND WidgetHandle(const QWidget* widget);

// The widget property that names the control holding a window's text (a QObject*).
constexpr const char* kTextWidgetProperty = "velmoTextWidget";

// Framework messages, handled by CWnd::WindowProc before the program sees anything.
constexpr UINT kMsgShowMessageBox = 0x7FF0;  // lParam: MessageBoxCall*
constexpr UINT kMsgDeferredDestroy = 0x7FF1;

// A handle that no local window will ever have (windows of other processes).
HWND ReserveHandle();
// WM_COPYDATA to a window of another process (a proxy handle); 0 for anything else.
bool IsRemoteWindow(HWND hwnd);
LRESULT SendToOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A destroyed window stops being reachable.
void ForgetPublishedWindow(HWND hwnd);

// Children of a window in creation order (control bars, dialog controls).
std::vector<CWnd*> ChildWindows(const CWnd* parent);
std::vector<CWnd*> TopLevelWindows();

// The framework's own control windows made for template items: deleted with their parent.
void AdoptControl(CWnd* parent, std::unique_ptr<CWnd> control);
void ReleaseControls(CWnd* parent);

// Sends a control's notification to its parent: WM_COMMAND with the code, or a scroll message.
void NotifyParent(QWidget* control, UINT message, WPARAM wParam);

// Controls of template items made in files of their own.
QWidget* MakeListView(QWidget* parent, const DialogItemTemplate& item, std::unique_ptr<CWnd>& wrapper);
// The list's widget with the list styles; owner-data rows or rows that hold their texts.
QWidget* MakeListWidget(QWidget* parent, DWORD style, bool ownerData);
QWidget* MakeUpDown(QWidget* parent, const DialogItemTemplate& item, std::unique_ptr<CWnd>& wrapper);

// Dialog font and the status font: one fixed pixel size so that layouts repeat.
QFont DialogFont();

QColor ToQColor(COLORREF c);

// The virtual key of a Qt key code, 0 for keys the programs do not use.
UINT VirtualKeyOf(int key);
// Starts the key-state table and pre-translation (once, with the application).
void InstallKeyInput();
// Has the frames ask their command states again whenever the clipboard changes (once).
void WatchClipboard();

}  // namespace ui_internal

// The widget behind a framework window: it turns Qt's events into the window's messages.
// A frame has two: the outer one (top-level, with the menu bar) and its client area.
class WindowBridge : public QWidget {
 public:
  enum class Role { Whole, Outer, Client };
  WindowBridge(QWidget* parent, Role role, Qt::WindowFlags flags = {});
  Role role() const { return role_; }
  void setMenuBar(QWidget* bar) { menuBar_ = bar; }
  void setClient(QWidget* client) { client_ = client; }
  void setAcceptFiles(bool on) { acceptFiles_ = on; }
  // A frame's menu bar and client area follow its size at once, shown or not.
  void layoutChildren();
  // The picture the window's contexts draw into, as large as the widget.
  QImage* surface();
  bool surfaceValid() const { return surfaceValid_; }
  void invalidateSurface();
  UINT startWindowTimer(UINT id, UINT milliseconds);
  bool killWindowTimer(UINT id);
  void killAllTimers();
  std::vector<std::pair<UINT, UINT>> armedTimers() const;  // id and interval
  bool fireTimer(UINT id);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  CWnd* Window() const;
  LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam);
  void paintSurface();
  Role role_;
  QWidget* menuBar_ = nullptr;
  QWidget* client_ = nullptr;
  bool acceptFiles_ = false;
  QImage surface_;
  bool surfaceValid_ = false;
  std::map<UINT, int> timers_;      // the program's id -> Qt's timer id
  std::map<UINT, UINT> intervals_;  // the program's id -> its interval
};

// The bridge that holds a window's picture: its client widget when that is a bridge.
WindowBridge* BridgeOf(const CWnd* wnd);
