// platform/ui: the framework's basic types, geometry, colours, message numbers, styles,
// command and resource numbers, and the routing of commands and their state queries.
#pragma once
#include <cstdint>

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
               WM_ACTIVATE = 0x0006, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_CAPTURECHANGED = 0x0215,
               WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
               WM_QUERYENDSESSION = 0x0011, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_ENDSESSION = 0x0016,
               WM_SHOWWINDOW = 0x0018, WM_NOTIFY = 0x004E, WM_COPYDATA = 0x004A, WM_CONTEXTMENU = 0x007B,
               WM_DISPLAYCHANGE = 0x007E, WM_NCPAINT = 0x0085, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
               WM_CHAR = 0x0102, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_TIMER = 0x0113,
               WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
               WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
               WM_RBUTTONUP = 0x0205, WM_MOUSEWHEEL = 0x020A, WM_DROPFILES = 0x0233, WM_MOUSELEAVE = 0x02A3,
               WM_WINDOWPOSCHANGED = 0x0047, WM_QUERYNEWPALETTE = 0x030F, WM_PALETTECHANGED = 0x0311,
               WM_USER = 0x0400;
// Framework messages: the idle command-state update of control bars and the first update
// of every child of a frame.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363, WM_INITIALUPDATE = 0x0364;

constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1;
constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;

// Notification codes in the high word of WM_COMMAND's wParam, and scroll codes.
constexpr UINT BN_CLICKED = 0, CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5, LBN_SELCHANGE = 1, LBN_DBLCLK = 2,
               EN_CHANGE = 0x0300;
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
// Styles that only say how a window is clipped; the widgets clip themselves.
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u, WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_EX_ACCEPTFILES = 0x10, WS_EX_TOOLWINDOW = 0x80, WS_EX_CLIENTEDGE = 0x200;
// Frame title handling: the title is the frame's title text (with a document, its name first).
constexpr DWORD FWS_ADDTOTITLE = 0x8000, FWS_PREFIXTITLE = 0x4000;

constexpr DWORD BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3,
                BS_RADIOBUTTON = 4, BS_GROUPBOX = 7, BS_AUTORADIOBUTTON = 9, BS_TYPEMASK = 0xF;
constexpr DWORD SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2, SS_ICON = 3, SS_BITMAP = 0x0E, SS_TYPEMASK = 0x1F,
                SS_SUNKEN = 0x1000;
constexpr DWORD ES_MULTILINE = 0x4, ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800, ES_NUMBER = 0x2000;
constexpr DWORD CBS_DROPDOWN = 2, CBS_DROPDOWNLIST = 3, CBS_SORT = 0x100;
constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_EXTENDEDSEL = 0x800;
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
constexpr UINT ID_FILE_NEW = 0xE100, ID_FILE_OPEN = 0xE101, ID_FILE_SAVE = 0xE103, ID_FILE_SAVE_AS = 0xE104,
               ID_FILE_MRU_FILE1 = 0xE110, ID_FILE_MRU_LAST = 0xE11F, ID_APP_ABOUT = 0xE140,
               ID_APP_EXIT = 0xE141, ID_HELP_FINDER = 0xE143, ID_VIEW_TOOLBAR = 0xE800,
               ID_VIEW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800, AFX_IDW_STATUS_BAR = 0xE801;
// The ids of a frame's client panes; a splitter numbers its panes from the first.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900, AFX_IDW_PANE_LAST = 0xE9FF;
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

// The record of a class that the framework makes by name of its class: documents, frames and
// views a template creates, pane views a splitter creates. One static record per class.
class CCmdTarget;
struct CRuntimeClass {
  const char* m_lpszClassName;
  CCmdTarget* (*m_pfnCreateObject)();  // null for a class that cannot be made this way
  const CRuntimeClass* m_pBaseClass;
  // A new object of the class (the caller owns it), null when it cannot be made.
  CCmdTarget* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  bool IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
      if (c == base) return true;
    return false;
  }
};
#define RUNTIME_CLASS(cls) (&cls::class##cls)
#define DECLARE_DYNAMIC(cls)             \
 public:                                 \
  static const CRuntimeClass class##cls; \
  const CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(cls) \
  DECLARE_DYNAMIC(cls)         \
  static CCmdTarget* CreateObject();
#define IMPLEMENT_DYNAMIC(cls, base)                                          \
  const CRuntimeClass cls::class##cls { #cls, nullptr, RUNTIME_CLASS(base) }; \
  const CRuntimeClass* cls::GetRuntimeClass() const { return &class##cls; }
#define IMPLEMENT_DYNCREATE(cls, base)                                                   \
  CCmdTarget* cls::CreateObject() { return new cls; }                                    \
  const CRuntimeClass cls::class##cls { #cls, &cls::CreateObject, RUNTIME_CLASS(base) }; \
  const CRuntimeClass* cls::GetRuntimeClass() const { return &class##cls; }

class CCmdTarget {
 public:
  static const CRuntimeClass classCCmdTarget;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCCmdTarget; }
  bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
  virtual ~CCmdTarget() = default;
  // The one message function of the class; falls back to its base class. For WM_COMMAND
  // (commands and state queries) non-zero means handled.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
