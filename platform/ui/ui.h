// platform/ui: the application framework the suite's windowed programs are written in, over
// Qt 6 Widgets: windows that handle their messages in one message function each, command
// routing with state queries, menus, accelerators, strings, toolbars and dialogs from resource
// tables in code, control bars, timers, dropped files, drawing through device contexts with
// COLORREF colours, message boxes, the tray icon and SendMessage across threads.
// Windows, widgets and device contexts belong to the user-interface thread. SendMessage,
// PostMessage and MessageBoxFromAnyThread may be called from any thread. Programs own their
// window objects; the framework owns the widgets behind them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "platform/kernel/threads.h"

class QWidget;
class QImage;
class QPainter;
class QMenu;
class QMenuBar;
class QObject;

// ---- basic types ---------------------------------------------------------------------------
using UINT = unsigned int;
using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using COLORREF = uint32_t;  // 0x00BBGGRR

struct HWND__;
using HWND = HWND__*;  // never reused, so a handle of a destroyed window stays invalid
struct HDROP__;
using HDROP = HDROP__*;

struct CPoint {
  int x = 0, y = 0;
  CPoint() = default;
  CPoint(int px, int py) : x(px), y(py) {}
  bool operator==(const CPoint&) const = default;
};
struct CSize {
  int cx = 0, cy = 0;
  CSize() = default;
  CSize(int w, int h) : cx(w), cy(h) {}
  bool operator==(const CSize&) const = default;
};
struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  CRect() = default;
  CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return {Width(), Height()}; }
  CPoint TopLeft() const { return {left, top}; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
  bool operator==(const CRect&) const = default;
};
using POINT = CPoint;
using SIZE = CSize;
using RECT = CRect;

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) {
  return WPARAM((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return LPARAM(int32_t(uint32_t(lo & 0xFFFF) | (uint32_t(hi & 0xFFFF) << 16)));
}
constexpr int GET_X_LPARAM(LPARAM l) { return int(int16_t(l & 0xFFFF)); }
constexpr int GET_Y_LPARAM(LPARAM l) { return int(int16_t((l >> 16) & 0xFFFF)); }

// ---- colours -------------------------------------------------------------------------------
constexpr COLORREF RGB(int r, int g, int b) {
  return COLORREF(uint8_t(r)) | (COLORREF(uint8_t(g)) << 8) | (COLORREF(uint8_t(b)) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }
// The one conversion between the programs' colours and Qt's opaque 0xAARRGGBB.
constexpr uint32_t ColorRefToArgb(COLORREF c) {
  return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
         uint32_t(GetBValue(c));
}
constexpr COLORREF ArgbToColorRef(uint32_t argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

constexpr int COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21;
// The classic fixed scheme, so that pictures of windows are the same on every desktop.
COLORREF GetSysColor(int index);

// ---- messages ------------------------------------------------------------------------------
constexpr UINT WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
               WM_ACTIVATE = 0x0006, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_PAINT = 0x000F,
               WM_CLOSE = 0x0010, WM_QUERYENDSESSION = 0x0011, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
               WM_ENDSESSION = 0x0016, WM_SHOWWINDOW = 0x0018, WM_NOTIFY = 0x004E, WM_COPYDATA = 0x004A,
               WM_CONTEXTMENU = 0x007B, WM_DISPLAYCHANGE = 0x007E, WM_NCPAINT = 0x0085, WM_KEYDOWN = 0x0100,
               WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
               WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_MOUSEMOVE = 0x0200,
               WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MOUSEWHEEL = 0x020A, WM_DROPFILES = 0x0233,
               WM_MOUSELEAVE = 0x02A3, WM_WINDOWPOSCHANGED = 0x0047, WM_QUERYNEWPALETTE = 0x030F,
               WM_PALETTECHANGED = 0x0311, WM_USER = 0x0400;
// Framework messages: the idle command-state update of control bars and the first update
// of every child of a frame.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363, WM_INITIALUPDATE = 0x0364;

constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1;
constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;

// Notification codes in the high word of WM_COMMAND's wParam, and scroll codes.
constexpr UINT BN_CLICKED = 0, CBN_SELCHANGE = 1, LBN_SELCHANGE = 1, LBN_DBLCLK = 2, EN_CHANGE = 0x0300;
constexpr UINT SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
               SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
constexpr UINT TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
               TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

// Virtual keys that the programs' accelerators and key handlers use ('A'..'Z', '0'..'9' as
// themselves).
constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
               VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
               VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F12 = 0x7B;

// ---- styles --------------------------------------------------------------------------------
constexpr DWORD WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u,
                WS_DISABLED = 0x08000000u, WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u,
                WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u,
                WS_THICKFRAME = 0x00040000u, WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u,
                WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_EX_ACCEPTFILES = 0x10, WS_EX_TOOLWINDOW = 0x80, WS_EX_CLIENTEDGE = 0x200;
// Frame title handling: the title is the frame's title text (with a document, its name first).
constexpr DWORD FWS_ADDTOTITLE = 0x8000, FWS_PREFIXTITLE = 0x4000;

constexpr DWORD BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3,
                BS_RADIOBUTTON = 4, BS_GROUPBOX = 7, BS_AUTORADIOBUTTON = 9, BS_TYPEMASK = 0xF;
constexpr DWORD SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2, SS_ICON = 3, SS_BITMAP = 0x0E, SS_TYPEMASK = 0x1F,
                SS_SUNKEN = 0x1000;
constexpr DWORD ES_MULTILINE = 0x4, ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800, ES_NUMBER = 0x2000;
constexpr DWORD CBS_DROPDOWN = 2, CBS_DROPDOWNLIST = 3, CBS_SORT = 0x100;
constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2;
constexpr DWORD TBS_AUTOTICKS = 0x1, TBS_VERT = 0x2, TBS_NOTICKS = 0x10, TBS_FIXEDLENGTH = 0x40;

// Control bars: alignment, border lines, and the toolbar's help and sizing behaviours.
constexpr DWORD CBRS_TOOLTIPS = 0x0010, CBRS_FLYBY = 0x0020, CBRS_SIZE_DYNAMIC = 0x0040,
                CBRS_BORDER_LEFT = 0x0100, CBRS_BORDER_TOP = 0x0200, CBRS_BORDER_RIGHT = 0x0400,
                CBRS_BORDER_BOTTOM = 0x0800, CBRS_ALIGN_LEFT = 0x1000, CBRS_ALIGN_TOP = 0x2000,
                CBRS_ALIGN_RIGHT = 0x4000, CBRS_ALIGN_BOTTOM = 0x8000, CBRS_ALIGN_ANY = 0xF000,
                CBRS_BORDER_ANY = 0x0F00;
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
constexpr DWORD TBSTYLE_FLAT = 0x0800;
constexpr UINT TBBS_BUTTON = 0, TBBS_SEPARATOR = 1, TBBS_CHECKED = 0x0100, TBBS_DISABLED = 0x0400;
constexpr UINT SBPS_NORMAL = 0, SBPS_NOBORDERS = 0x0100, SBPS_POPOUT = 0x0200, SBPS_STRETCH = 0x0800;

// Layout requests of a dynamic control bar.
constexpr DWORD LM_STRETCH = 0x01, LM_HORZ = 0x02, LM_MRUWIDTH = 0x04, LM_HORZDOCK = 0x08, LM_VERTDOCK = 0x10,
                LM_LENGTHY = 0x20, LM_COMMIT = 0x40;

constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_RESTORE = 9;

// ---- framework command and resource numbers -------------------------------------------------
constexpr UINT ID_SEPARATOR = 0;
constexpr UINT IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
constexpr UINT ID_FILE_OPEN = 0xE101, ID_FILE_MRU_FILE1 = 0xE110, ID_FILE_MRU_LAST = 0xE11F,
               ID_APP_ABOUT = 0xE140, ID_APP_EXIT = 0xE141, ID_HELP_FINDER = 0xE143, ID_VIEW_TOOLBAR = 0xE800,
               ID_VIEW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800, AFX_IDW_STATUS_BAR = 0xE801;
// The idle message of the status bar's message pane.
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;

// ---- command routing -----------------------------------------------------------------------
// A command-state query travels as WM_COMMAND with this bit set in wParam and the CCmdUI in
// lParam. A handler answers it and returns non-zero; nobody answering means "no handler".
constexpr WPARAM kCommandStateQuery = 0x80000000u;

class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}
  void Enable(bool on = true) { m_bEnabled = on; }
  void SetCheck(int check = 1) { m_nCheck = check; }
  UINT m_nID;
  bool m_bEnabled = true;
  int m_nCheck = 0;
};

inline UINT CommandId(WPARAM wParam) { return UINT(wParam & 0xFFFF); }
// The query record when wParam carries a state query, else null (the command itself).
inline CCmdUI* CommandStateQuery(WPARAM wParam, LPARAM lParam) {
  return (wParam & kCommandStateQuery) ? reinterpret_cast<CCmdUI*>(lParam) : nullptr;
}

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // The one message function of the class; falls back to its base class. For WM_COMMAND
  // (commands and state queries) non-zero means handled.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
};

// ---- resources -----------------------------------------------------------------------------
constexpr UINT MF_STRING = 0, MF_GRAYED = 0x1, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_SEPARATOR = 0x800,
               MF_BYCOMMAND = 0, MF_BYPOSITION = 0x400;
struct MenuItemTemplate {
  const char* text;  // null for a separator; '&' marks the mnemonic, '\t' starts the key text
  UINT id;
  std::vector<MenuItemTemplate> popup;  // non-empty: a popup
};
constexpr UINT FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
struct AcceleratorEntry {
  UINT modifiers;
  UINT key;  // virtual key
  UINT id;
};
struct ToolBarTemplate {
  UINT bitmapId;
  int imageWidth, imageHeight;
  std::vector<UINT> ids;  // ID_SEPARATOR for a separator
};
// Rectangles in dialog units of the suite's dialog font (4 horizontal units a character
// width, 8 vertical units a character height).
struct DialogItemTemplate {
  UINT id;
  const char* className;  // "BUTTON", "STATIC", "EDIT", "COMBOBOX", "LISTBOX", "msctls_trackbar32"
  const char* text;       // for a SS_BITMAP static: "#<bitmap id>"
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle = 0;
};
struct DialogTemplate {
  const char* caption;
  int x, y, cx, cy;
  DWORD style;
  std::vector<DialogItemTemplate> items;
};
using ImageMaker = QImage (*)();

// A program's resources. Tables are searched newest first.
struct ResourceTable {
  std::map<UINT, std::vector<MenuItemTemplate>> menus;
  std::map<UINT, std::vector<AcceleratorEntry>> accelerators;
  std::map<UINT, const char*> strings;
  std::map<UINT, ToolBarTemplate> toolbars;
  std::map<UINT, DialogTemplate> dialogs;
  std::map<UINT, ImageMaker> bitmaps;
  std::map<UINT, ImageMaker> icons;
};
void RegisterResources(const ResourceTable* table);
void UnregisterResources(const ResourceTable* table);
std::string LoadResourceString(UINT id);  // empty when missing
// The part of a string resource before its first '\n' (status text) or after it (tooltip).
std::string StatusTextOf(UINT id);
std::string TooltipTextOf(UINT id);
const DialogTemplate* FindDialogTemplate(UINT id);
const ToolBarTemplate* FindToolBarTemplate(UINT id);
const std::vector<AcceleratorEntry>* FindAccelerators(UINT id);
const std::vector<MenuItemTemplate>* FindMenuTemplate(UINT id);
QImage LoadBitmapResource(UINT id);  // a null image when missing
QImage LoadIconResource(UINT id);

// Pixels of dialog units: fixed base units, so that layouts do not depend on the fonts found.
constexpr int kDialogBaseUnitX = 7, kDialogBaseUnitY = 12;
CRect DialogUnitsToPixels(int x, int y, int cx, int cy);

// ---- device contexts -------------------------------------------------------------------------
class CBitmap {
 public:
  CBitmap();
  ~CBitmap();
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;
  BOOL LoadBitmap(UINT id);
  BOOL CreateBitmap(int width, int height);  // zeroed (black) 32-bit pixels
  void Attach(const QImage& image);
  BOOL DeleteObject();
  bool IsNull() const;
  CSize GetSize() const;
  QImage* Image() { return image_.get(); }
  const QImage* Image() const { return image_.get(); }

 private:
  std::unique_ptr<QImage> image_;
};

// A logical palette. Displays on Linux are true colour, so palettes only carry entries.
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
class CPalette {
 public:
  BOOL CreatePalette(const std::vector<PALETTEENTRY>& entries);
  BOOL DeleteObject();
  bool IsNull() const { return entries_.empty(); }
  UINT GetNearestPaletteIndex(COLORREF color) const;
  const std::vector<PALETTEENTRY>& Entries() const { return entries_; }

 private:
  std::vector<PALETTEENTRY> entries_;
};
// RC_PALETTE in the display's raster capabilities: never on Linux.
constexpr int RASTERCAPS = 38, RC_PALETTE = 0x0100;

class CPen {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) : style(style), width(width), color(color) {}
  int style = 0, width = 1;
  COLORREF color = 0;
};
constexpr int PS_SOLID = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr UINT DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_SINGLELINE = 0x20;

class CWnd;

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  // A memory context: draws into the bitmap selected into it.
  BOOL CreateCompatibleDC(CDC* reference);
  CBitmap* SelectObject(CBitmap* bitmap);
  CPen* SelectObject(CPen* pen);
  CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
  UINT RealizePalette();
  int GetDeviceCaps(int index) const;

  void FillSolidRect(const CRect& rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight);
  BOOL BitBlt(int x, int y, int cx, int cy, CDC* source, int xSrc, int ySrc, DWORD rop = SRCCOPY);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  COLORREF SetPixel(int x, int y, COLORREF color);
  COLORREF GetPixel(int x, int y);
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  int SetBkMode(int mode);
  BOOL TextOut(int x, int y, const std::string& text);
  int DrawText(const std::string& text, const CRect& rect, UINT format);
  CSize GetTextExtent(const std::string& text);
  // The image drawn on (null without a target); drawing so far is flushed into it.
  QImage* Target();
  QPainter* Painter();  // begins painting on the target when needed

 protected:
  void SetTarget(QImage* target, const CRect& clip);
  void Flush();

 private:
  QImage* target_ = nullptr;
  std::unique_ptr<QPainter> painter_;
  CRect clip_;
  bool clipped_ = false;
  CBitmap* bitmap_ = nullptr;
  CPen defaultPen_;
  CPen* pen_ = &defaultPen_;
  CPalette* palette_ = nullptr;
  CPoint position_;
  COLORREF textColor_ = 0, backColor_ = RGB(255, 255, 255);
  int backMode_ = OPAQUE;
};

// Drawing in WM_PAINT: into the window's picture, limited to the part to repaint.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;

 private:
  CWnd* window_;
};

// Drawing outside WM_PAINT: into the window's picture, shown when the context goes away.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC() override;

 private:
  CWnd* window_;
};

// ---- windows -------------------------------------------------------------------------------
struct CREATESTRUCT {
  const char* lpszClass;
  const char* lpszName;
  DWORD style;
  DWORD dwExStyle;
  CRect rect;
  CWnd* parent;
  UINT id;
};

struct WINDOWPLACEMENT {
  UINT showCmd = SW_SHOWNORMAL;
  CRect rcNormalPosition;
};

class CMenu;

class CWnd : public CCmdTarget {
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
  // messages the destruction is deferred until that wait is over.
  BOOL DestroyWindow();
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
  bool destroying_ = false;  // between WM_DESTROY and the end of DestroyWindow
};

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
// Serves sent messages for up to the given time (returns early once some were served).
void ServeSentMessages(uint32_t milliseconds);
// Processes what is waiting in the message loop (posted messages, input, timers, sent
// messages); false once the application was asked to quit.
bool PumpMessage();

// Visual styles of a window: "off" keeps the classic look, "Explorer" the themed one. False
// when the window does not draw itself in two styles.
BOOL SetWindowThemeIfAvailable(HWND hwnd, const char* subAppName);

// ---- message boxes and test hooks -------------------------------------------------------------
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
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

// ---- menus -----------------------------------------------------------------------------------
constexpr UINT TPM_LEFTALIGN = 0, TPM_RIGHTBUTTON = 0x2, TPM_RETURNCMD = 0x100;
class CMenu {
 public:
  CMenu();
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  BOOL LoadMenu(UINT id);
  BOOL CreatePopupMenu();
  void DestroyMenu();
  bool IsNull() const { return menu_ == nullptr; }
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;  // 0 separator, -1 popup
  CMenu* GetSubMenu(int position);
  BOOL DeleteMenu(UINT item, UINT flags);  // by command searches the popups too
  BOOL AppendMenu(UINT flags, UINT id, const char* text);
  std::string GetMenuString(UINT item, UINT flags) const;
  // Shows the popup at a screen point; its command goes to owner (or is returned with
  // TPM_RETURNCMD). A test hook may choose instead.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);
  QMenu* Menu() const { return menu_; }

 private:
  friend class CFrameWnd;
  void Wrap(QMenu* menu);
  QMenu* menu_ = nullptr;
  bool owned_ = false;
  std::map<QMenu*, std::unique_ptr<CMenu>> subMenus_;
};
// A hook that answers a popup menu: the chosen command, 0 for none.
using PopupMenuHook = std::function<UINT(CMenu&)>;
void SetPopupMenuHook(PopupMenuHook hook);
// Asks the command state of every item of the menu through the owner's routing, as before
// a menu opens.
void UpdateMenuCommandStates(QMenu* menu, CWnd* owner);

// ---- dialogs ---------------------------------------------------------------------------------
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, bool saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  bool m_bSaveAndValidate;
  bool m_bFailed = false;
};
void DDX_Text(CDataExchange* dx, UINT id, std::string& value);
void DDX_Check(CDataExchange* dx, UINT id, int& value);
// The index of the checked button among the radio buttons of the group that starts at id,
// in dialog order; -1 when none is checked.
void DDX_Radio(CDataExchange* dx, UINT id, int& value);
// Loading selects the first item that begins with the value (ignoring case), else puts the
// value into the edit part; saving takes the text.
void DDX_CBString(CDataExchange* dx, UINT id, std::string& value);
void DDX_CBIndex(CDataExchange* dx, UINT id, int& index);
// Hands the control's messages to the member object.
void DDX_Control(CDataExchange* dx, UINT id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual INT_PTR DoModal();
  BOOL Create(UINT templateId, CWnd* parent = nullptr);  // modeless
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = true);
  virtual void DoDataExchange(CDataExchange*) {}
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  UINT TemplateId() const { return templateId_; }

 protected:
  // Builds the window and its controls from the template; sends WM_INITDIALOG.
  BOOL CreateFromTemplate(CWnd* parent, bool child);
  UINT templateId_;
  CWnd* parent_;

 private:
  bool modal_ = false;
  int result_ = 0;
  bool ended_ = false;
};
// A hook that runs instead of the modal loop (tests): the dialog and its controls exist and
// are initialised; the returned id ends it, and IDOK goes through the dialog's own OK handling.
using ModalDialogHook = std::function<int(CDialog&)>;
void SetModalDialogHook(ModalDialogHook hook);
// Builds the controls of a template as children of the window (dialogs and dialog bars).
void CreateDialogControls(CWnd* parent, const DialogTemplate& dt);

// Controls: typed views of a control window; every method works on the control's widget.
class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int check);
};
class CStatic : public CWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The picture of a SS_BITMAP static; the control takes the bitmap's size. Returns the
  // previous one, which the caller deletes.
  CBitmap* SetBitmap(CBitmap* bitmap);
  CBitmap* GetBitmap() const { return bitmap_; }
  // The picture a template named: the control keeps it until it is replaced, then it goes
  // to whoever replaced it.
  void AdoptBitmap(std::unique_ptr<CBitmap> bitmap);

 private:
  CBitmap* bitmap_ = nullptr;
  std::unique_ptr<CBitmap> ownedBitmap_;
};
class CEdit : public CWnd {
 public:
  void SetSel(int start, int end);
  void SetReadOnly(BOOL on = true);
};
constexpr int CB_ERR = -1, LB_ERR = -1;
class CComboBox : public CWnd {
 public:
  int AddString(const std::string& text);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int SelectString(int startAfter, const std::string& prefix);
  int FindString(int startAfter, const std::string& prefix) const;
  std::string GetLBText(int index) const;
  void ResetContent();
};
constexpr UINT DDL_READWRITE = 0, DDL_DIRECTORY = 0x10;
class CListBox : public CWnd {
 public:
  int AddString(const std::string& text);
  int GetCount() const;
  std::string GetText(int index) const;
  int GetCurSel() const;
  int SetCurSel(int index);
  void ResetContent();
  // Adds the names in the current directory that match the wildcard (ignoring case);
  // DDL_READWRITE lists ordinary files only. The count of names added.
  int Dir(UINT attributes, const char* wildcard);
};
class CSliderCtrl : public CWnd {
 public:
  void SetRange(int min, int max, BOOL redraw = false);
  void SetRangeMax(int max, BOOL redraw = false);
  int GetRangeMin() const;
  int GetRangeMax() const;
  void SetPos(int pos);
  int GetPos() const;
  void SetTicFreq(int frequency);
  void SetPageSize(int size);
  int GetPageSize() const;
  void SetThumbLength(int length);
  int GetThumbLength() const;
};

// ---- file dialogs ----------------------------------------------------------------------------
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_ENABLETEMPLATE = 0x40,
                OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
                OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000;
struct FileDialogCall {
  bool open;
  std::string defaultExtension, fileName, filter;
  DWORD flags;
  std::vector<std::string> chosen;  // filled by the hook: full paths
  class CFileDialog* dialog;        // the dialog asking, for hooks of derived dialogs
};
// A hook that answers a file dialog: true accepts call.chosen.
using FileDialogHook = std::function<bool(FileDialogCall&)>;
void SetFileDialogHook(FileDialogHook hook);
class CFileDialog : public CDialog {
 public:
  CFileDialog(BOOL open, const char* defaultExtension = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
              CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  std::string GetPathName() const;   // the first chosen path
  std::string GetFileName() const;   // its name with extension
  std::string GetFileTitle() const;  // its name without extension
  const std::vector<std::string>& GetPathNames() const { return chosen_; }
  DWORD m_flags;
  // Room for the chosen names, as the original's name buffer: a choice longer than this
  // fails like a cancel.
  size_t m_maxFileBytes = 260;

 protected:
  bool open_;
  std::string defaultExtension_, fileName_, filter_;
  std::vector<std::string> chosen_;
};

// ---- control bars and frames -------------------------------------------------------------------
class CFrameWnd;

class CControlBar : public CWnd {
 public:
  ~CControlBar() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Natural size of the bar; with stretch it takes the full length of its row.
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  virtual CSize CalcDynamicLayout(int length, DWORD mode);
  // Asks the command state of the bar's items (idle time).
  virtual void OnUpdateCmdUI(CFrameWnd* /*target*/, BOOL /*disableIfNoHandler*/) {}
  DWORD GetBarStyle() const { return barStyle_; }
  void SetBarStyle(DWORD style) { barStyle_ = style; }
  void EnableDocking(DWORD alignments) { dockAlignments_ = alignments; }
  DWORD DockAlignments() const { return dockAlignments_; }
  BOOL IsFloating() const { return floating_ != nullptr; }
  CFrameWnd* GetDockingFrame() const { return dockSite_; }
  BOOL IsVisible() const;

 protected:
  // Registers the bar with its frame's layout.
  BOOL CreateBar(CWnd* parent, DWORD style, UINT id, QWidget* widget);
  int BorderSize(DWORD side) const { return (barStyle_ & side) ? 1 : 0; }
  void DrawBorders(CDC* dc);

 private:
  friend class CFrameWnd;
  DWORD barStyle_ = 0;
  DWORD dockAlignments_ = 0;
  CFrameWnd* dockSite_ = nullptr;
  QWidget* floating_ = nullptr;  // the floating tool window holding the bar
};

class CToolBar : public CControlBar {
 public:
  CToolBar();
  ~CToolBar() override;
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, const CRect& borders = CRect(),
                UINT id = AFX_IDW_TOOLBAR);
  BOOL LoadToolBar(UINT id);
  BOOL SetBitmap(const QImage& strip);
  void SetSizes(CSize button, CSize image);
  CSize GetButtonSize() const { return button_; }
  CSize GetImageSize() const { return image_; }
  int GetCount() const { return int(buttons_.size()); }
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, CRect* rect) const;
  void GetButtonInfo(int index, UINT* id, UINT* style, int* image) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  BOOL DeleteButton(int index);
  BOOL EnableButton(UINT id, BOOL enable = true);
  BOOL IsButtonEnabled(UINT id) const;
  BOOL IsButtonChecked(UINT id) const;
  // Whether visual styles draw the bar; off keeps the classic look.
  void SetThemeEnabled(bool on) { themed_ = on; }
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  static constexpr int kSeparatorWidth = 8;
  static constexpr int kBorder = 2;  // around the buttons, besides the bar's border lines

 protected:
  int HitTest(CPoint point) const;  // button index under the point, -1 none
  void Layout() const;

 private:
  struct Button {
    UINT id;
    UINT style;
    int image;
    bool enabled = true, checked = false;
  };
  std::vector<Button> buttons_;
  mutable std::vector<CRect> rects_;
  mutable bool layoutPending_ = true;
  CSize button_{23, 22}, image_{16, 15};
  std::unique_ptr<QImage> strip_;
  int pressed_ = -1, hot_ = -1;
  bool themed_ = true;
};

class CStatusBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id; ID_SEPARATOR is the stretching message pane; other panes are as wide
  // as their string resource.
  BOOL SetIndicators(const UINT* ids, int count);
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT* id, UINT* style, int* width) const;
  BOOL SetPaneText(int index, const std::string& text, BOOL update = true);
  std::string GetPaneText(int index) const;
  int GetPaneCount() const { return int(panes_.size()); }
  void GetItemRect(int index, CRect* rect) const;
  int TextWidth(const std::string& text) const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Pane {
    UINT id;
    UINT style;
    int width;
    std::string text;
  };
  std::vector<Pane> panes_;
};

class CDialogBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  CSize m_sizeDefault;
};

class CFrameWnd : public CWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // View first (none in this framework yet), then the frame itself, then the application.
  BOOL OnCmdMsg(WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;  // the frame deletes itself
  // A top-level frame with the menu, accelerators, icon and title string of the resource id.
  BOOL LoadFrame(UINT resourceId, DWORD style, CWnd* parent = nullptr, const char* className = nullptr);
  virtual void ActivateFrame(int command = -1);
  void InitialUpdateFrame(BOOL makeVisible = true);
  void SetTitle(const std::string& title);
  std::string GetTitle() const { return title_; }
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  void SetMessageText(const std::string& text);
  CStatusBar* GetMessageBar() const;
  CMenu* GetMenu() { return &menu_; }
  void DrawMenuBar();
  int MenuBarHeight() const;
  // The outer size of a client rectangle: the menu bar lies outside the client area.
  void CalcWindowRect(CRect* rect) const;

  // Control bars in creation order: top ones stack down, bottom ones up; the rest of the
  // client area is returned (of negative height when the bars do not fit). With query
  // nothing moves.
  void RepositionBars(CRect* left, bool query);
  void RecalcLayout();
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay = false);
  CControlBar* GetControlBar(UINT id) const;
  const std::vector<CControlBar*>& ControlBars() const { return bars_; }
  void EnableDocking(DWORD alignments) { dockAlignments_ = alignments; }
  void DockControlBar(CControlBar* bar);
  void FloatControlBar(CControlBar* bar, CPoint screenPoint);
  // Asks the state of every bar item (the framework does this at idle time).
  void UpdateControlBarsCmdUI();
  BOOL m_bAutoMenuEnable = true;

 private:
  friend class CControlBar;
  void AddControlBar(CControlBar* bar);
  void RemoveControlBar(CControlBar* bar);
  void BuildMenuBar();
  void BuildAccelerators(UINT id);
  void OnMenuAboutToShow(QMenu* menu);
  std::vector<CControlBar*> bars_;
  std::string title_;
  CMenu menu_;
  QMenuBar* menuBar_ = nullptr;
  DWORD dockAlignments_ = 0;
  UINT idleMessage_ = AFX_IDS_IDLEMESSAGE;
};

// ---- application ---------------------------------------------------------------------------
class CRecentFileList {
 public:
  CRecentFileList(UINT start, const char* section, const char* entryFormat, int size, int displayLength);
  void Add(const char* path);
  void Remove(int index);
  void ReadList();
  void WriteList() const;
  int GetSize() const { return int(entries_.size()); }
  const std::string& operator[](int index) const { return entries_[size_t(index)]; }
  // The entry as the menu shows it: shortened to the display length.
  std::string GetDisplayName(int index) const;
  // Replaces the recent-file items of the menu with the entries.
  void UpdateMenu(QMenu* menu) const;

 private:
  UINT start_;
  std::string section_, format_;
  int displayLength_;
  int capacity_;
  std::vector<std::string> entries_;
};
// Shortens a path to at most length characters, keeping its file name.
std::string AbbreviatePath(const std::string& path, int length);

// Whether a command-line argument is a switch: '-' first, or '/' first when the rest names no
// file and holds no further '/' (on this system an absolute path starts with '/' too).
bool IsSwitchArgument(const std::string& arg);

class CCommandLineInfo {
 public:
  enum {
    FileNew = 0,
    FileOpen = 1,
    FilePrint = 2,
    FilePrintTo = 3,
    FileDDE = 4,
    AppRegister = 6,
    AppUnregister = 7,
    FileNothing = 5
  };
  virtual ~CCommandLineInfo() = default;
  // Once per argument after the program name; a flag comes without its '-' or '/'.
  virtual void ParseParam(const char* param, BOOL flag, BOOL last);
  BOOL m_bRunEmbedded = false;
  BOOL m_bRunAutomated = false;
  BOOL m_bShowSplash = true;
  int m_nShellCommand = FileNew;
  std::string m_strFileName;
  std::string m_strPrinterName, m_strDriverName, m_strPortName;
};

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual BOOL InitInstance() { return true; }
  virtual int ExitInstance();
  virtual BOOL OnIdle(LONG count);
  virtual int Run();
  // A recent-file command or a file opened through the shell; false drops the entry.
  virtual BOOL OpenDocumentFile(const char* path);

  void ParseCommandLine(CCommandLineInfo& info);
  void LoadStdProfileSettings(UINT recentCount);
  void AddToRecentFileList(const char* path);
  void SetProfileFile(const std::string& path) { m_pszProfileName = path; }
  UINT GetProfileInt(const char* section, const char* key, int defaultValue) const;
  BOOL WriteProfileInt(const char* section, const char* key, int value) const;
  std::string GetProfileString(const char* section, const char* key, const char* defaultValue = "") const;
  BOOL WriteProfileString(const char* section, const char* key, const char* value) const;
  // The idle rounds after the message loop emptied: OnIdle(0), OnIdle(1) ... while true.
  void RunIdle();

  std::string m_pszAppName;
  std::string m_pszProfileName;     // the ini file of every profile call
  std::string m_moduleFileName;     // the executable's path (tests put another one here)
  std::vector<std::string> m_args;  // the arguments after the program name
  CWnd* m_pMainWnd = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  std::unique_ptr<CRecentFileList> m_pRecentFileList;

 private:
  bool inIdle_ = false;
};
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Creates the Qt application once (on the calling thread, which becomes the user-interface
// thread) with the suite's fonts.
void AfxInitApplication(int argc, char** argv);
// The program's main: start-up, message loop and exit of the one application object.
int AfxWinMain(int argc, char** argv);

// ---- dropped files --------------------------------------------------------------------------
// What a drop delivers with WM_DROPFILES; the receiver ends it with DragFinish.
HDROP CreateDropFiles(const std::vector<std::string>& paths, CPoint point = CPoint());
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, CPoint* point);
void DragFinish(HDROP drop);

// ---- tray icon --------------------------------------------------------------------------------
constexpr UINT NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;
struct NOTIFYICONDATA {
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  UINT iconResource = 0;
  std::string szTip;
};
// The icon's clicks arrive as uCallbackMessage with wParam uID and lParam the mouse message.
BOOL Shell_NotifyIcon(UINT message, const NOTIFYICONDATA* data);
// Whether the icon exists (and its tip), for the settings and for tests.
bool FindTrayIcon(HWND hwnd, UINT id, std::string* tip = nullptr);

// Plain window and dialog procedures, over the same windows.
#include "platform/ui/plain_windows.h"
