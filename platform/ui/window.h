// platform/ui: windows and their messages, SendMessage across threads, the waits that serve
// sent messages, message boxes and dropped files.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/threads.h"
#include "platform/ui/types.h"

class QWidget;
class QImage;
class CWnd;
class CFont;

// ---- windows -------------------------------------------------------------------------------
struct CREATESTRUCT {
  const char* lpszClass;
  const char* lpszName;
  DWORD style;
  DWORD dwExStyle;
  CRect rect;
  CWnd* parent;
  UINT id;
  void* lpCreateParams = nullptr;  // a view's or frame's creation context
};

struct WINDOWPLACEMENT {
  UINT showCmd = SW_SHOWNORMAL;
  CRect rcNormalPosition;
};

class CMenu;

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)

 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Where messages enter: commands go to OnCmdMsg, everything else to HandleMessage.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Routing of a command or state query; a window offers it to itself only.
  virtual BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam);
  // Called after the window is gone (no widget any more); frames delete themselves here.
  virtual void PostNcDestroy() {}

  // A child or top-level window backed by a plain widget. False when WM_CREATE answered -1.
  BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const CRect& rect,
                CWnd* parent, UINT id);
  // Destroys the window and its children (WM_DESTROY to each). Inside a wait that serves sent
  // messages the destruction is deferred until that wait is over. A window that must take
  // some of its children down before itself overrides it.
  virtual BOOL DestroyWindow();
  // Takes over the messages of an existing window (a control made by a dialog); the object
  // that had them handles what this one passes to its base class.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  HWND GetSafeHwnd() const { return hwnd_; }
  operator HWND() const { return hwnd_; }
  static CWnd* FromHandle(HWND hwnd);  // null for an invalid or destroyed window
  QWidget* GetWidget() const { return widget_; }
  // The widget that holds the client area and the children (the widget itself, except for
  // frames, whose menu bar lies outside the client area).
  QWidget* GetClientWidget() const;
  DWORD GetStyle() const { return style_; }
  DWORD GetExStyle() const { return exStyle_; }
  void ModifyStyle(DWORD remove, DWORD add) { style_ = (style_ & ~remove) | add; }

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Geometry: window rectangles in screen coordinates, client rectangles at 0,0.
  void MoveWindow(const CRect& rect, BOOL repaint = true);
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = true) {
    MoveWindow(CRect(x, y, x + cx, y + cy), repaint);
  }
  void GetWindowRect(CRect* rect) const;
  void GetClientRect(CRect* rect) const;
  void ClientToScreen(CPoint* point) const;
  void ScreenToClient(CPoint* point) const;
  void ScreenToClient(CRect* rect) const;
  BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);

  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = true);
  BOOL IsWindowEnabled() const;
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const;
  void Invalidate(BOOL erase = true);
  // Off: the window is not drawn until it is switched on again.
  void SetRedraw(BOOL on = true);
  void InvalidateRect(const CRect* rect, BOOL erase = true);
  void UpdateWindow();
  void SetFocus();
  BOOL SetForegroundWindow();
  CWnd* GetParent() const;
  CWnd* GetTopLevelParent() const;
  CWnd* GetOwner() const;
  void SetOwner(CWnd* owner);
  CWnd* GetDlgItem(UINT id) const;
  UINT GetDlgCtrlID() const { return id_; }
  void SetDlgCtrlID(UINT id) { id_ = id; }
  std::string GetDlgItemText(UINT id) const;
  void SetDlgItemText(UINT id, const std::string& text);
  void CheckDlgButton(UINT id, int check);
  UINT IsDlgButtonChecked(UINT id) const;

  // Lays out the child control bars with ids from first to last along the edges of the
  // client area (or of clientIn) and moves the child idLeft into what they leave; with
  // reposQuery nothing moves and rect gets what they would leave.
  enum RepositionFlags : UINT { reposDefault = 0, reposQuery = 1 };
  void RepositionBars(UINT first, UINT last, UINT idLeft, UINT flags = reposDefault, CRect* rect = nullptr,
                      const CRect* clientIn = nullptr);

  // WM_SETFONT (with the redraw flag) and WM_GETFONT: the window's widgets take the font;
  // a window without one answers the framework's dialog font.
  void SetFont(CFont* font, BOOL redraw = true);
  CFont* GetFont() const;
  // The pointer's moves and button releases come to this window until ReleaseCapture,
  // wherever the pointer is.
  CWnd* SetCapture();

  UINT SetTimer(UINT id, UINT milliseconds);
  BOOL KillTimer(UINT id);
  void DragAcceptFiles(BOOL accept = true);

  // The window's picture: what its WM_PAINT and client contexts draw into (null for a
  // window that draws itself, such as an edit control).
  QImage* Surface();
  void PresentSurface();  // shows what a client context drew

  // Creation for the framework's classes: the widget is made by the caller; WM_CREATE is
  // sent. False (and nothing left behind) when it answered -1.
  BOOL AttachNewWidget(QWidget* widget, const CREATESTRUCT& cs, QWidget* client = nullptr);

 private:
  friend class WindowBridge;
  friend struct WindowRegistry;
  void DetachAfterDestroy();

  HWND hwnd_ = nullptr;
  QWidget* widget_ = nullptr;
  QWidget* client_ = nullptr;
  CWnd* superWnd_ = nullptr;  // the object whose messages this one took over
  CWnd* parent_ = nullptr;
  CWnd* owner_ = nullptr;
  DWORD style_ = 0, exStyle_ = 0;
  UINT id_ = 0;
  void* font_ = nullptr;     // the HFONT of WM_SETFONT
  bool destroying_ = false;  // between WM_DESTROY and the end of DestroyWindow
};

// ---- mouse capture, key state and timers ---------------------------------------------------------
// The previous capture's window (null for none).
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// From the framework's key table (the application's own key events): the high bit set while
// the key is down. Toggle states are not kept: no program asks for them.
short GetAsyncKeyState(int virtualKey);
short GetKeyState(int virtualKey);
// Tests put a key down or up in the table.
void SetKeyStateForTesting(int virtualKey, bool down);

// The timers armed now, for tests that check intervals without waiting for them.
struct ArmedTimer {
  HWND hwnd;
  UINT id;
  UINT milliseconds;
};
std::vector<ArmedTimer> ArmedTimersForTesting();
// Delivers the timer's WM_TIMER now; false when it is not armed.
bool FireTimerForTesting(HWND hwnd, UINT id);

// Sends to the window on the user-interface thread; from another thread it blocks until the
// user-interface thread has handled it (in its message loop or in a wait that serves sent
// messages). 0 for an invalid window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues the message for the user-interface thread's message loop; false for no window.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL IsWindow(HWND hwnd);
void PostQuitMessage(int exitCode);
bool IsUiThread();
CPoint GetCursorPos();
void SetCursorPosForTesting(CPoint point);

// Waits for the event or thread while serving only the messages other threads send (never
// posted messages or user input), so a worker that sends to a window cannot deadlock
// against the waiting user-interface thread. WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED
// at once when such a wait is already running further up the stack.
uint32_t WaitServingSentMessages(LocalEvent* event, uint32_t milliseconds);
uint32_t WaitThreadServingSentMessages(ThreadHandle thread, uint32_t milliseconds);
bool IsServingSentMessages();
// Whether a modal dialog, file dialog or message box is open on the user-interface thread.
bool IsModalLoopRunning();
// Serves sent messages for up to the given time (returns early once some were served).
void ServeSentMessages(uint32_t milliseconds);
// Processes what is waiting in the message loop (posted messages, input, timers, sent
// messages); false once the application was asked to quit.
bool PumpMessage();

// Visual styles of a window: "off" keeps the classic look, "Explorer" the themed one. False
// when the window does not draw itself in two styles.
BOOL SetWindowThemeIfAvailable(HWND hwnd, const char* subAppName);

using UINT_PTR = uintptr_t;

// Control notifications: the header of every WM_NOTIFY record (lParam); wParam is the control's id.
struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// Sends the record to the control's parent as WM_NOTIFY, filling its header.
LRESULT SendNotify(CWnd* control, UINT code, NMHDR* record);

// ---- message boxes and test hooks -------------------------------------------------------------
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
// The wait cursor over the whole application while it lives.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

struct MessageBoxCall {
  HWND owner;
  std::string text, caption;
  UINT type;
};
// A hook answers instead of showing the box (tests).
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
int AfxMessageBox(const char* text, UINT type = MB_OK);  // the application's name as caption
// From any thread: through SendMessage to the owner (or to the user-interface thread when
// there is no owner).
int MessageBoxFromAnyThread(HWND owner, const char* text, const char* caption, UINT type);
// From any thread: WM_SETTEXT through SendMessage.
void SetWindowTextFromAnyThread(HWND hwnd, const char* text);

// ---- dropped files --------------------------------------------------------------------------
// What a drop delivers with WM_DROPFILES; the receiver ends it with DragFinish.
HDROP CreateDropFiles(const std::vector<std::string>& paths, CPoint point = CPoint());
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, CPoint* point);
void DragFinish(HDROP drop);
