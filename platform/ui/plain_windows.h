// platform/ui: plain window and dialog procedures for the smaller programs, written without
// classes: a window class names its procedure, dialogs and property pages run a dialog
// procedure, a control's messages can be taken over by another procedure, and a window
// carries one value of user data. The same windows as the framework's classes underneath.
// User-interface thread only.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/ui.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Sent to a frame before any menu of its bar opens.
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT MF_UNCHECKED = 0;

// A window class: its procedure, and for a top-level window the menu, accelerators and icon
// of one resource id (0 none).
struct PlainWindowClass {
  const char* className;
  WNDPROC proc;
  UINT menuId = 0;
  // Titled windows of the class can be found and sent WM_COPYDATA from other processes.
  bool reachable = false;
};
BOOL RegisterPlainWindowClass(const PlainWindowClass& windowClass);
// A window of a registered class; null when the class is unknown or WM_CREATE answered -1.
// The window's object belongs to the window and goes with it.
HWND CreatePlainWindow(DWORD exStyle, const char* className, const char* title, DWORD style,
                       const CRect& rect, HWND parent, UINT id);
// What the window would do without its procedure.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The menu of a plain top-level window: the check marks its procedure sets in WM_INITMENU
// (sent before any of its menus opens), items removed, and the bar rebuilt.
CMenu* GetMenu(HWND hwnd);
void CheckMenuItem(HWND hwnd, UINT id, UINT flags);  // MF_CHECKED or MF_UNCHECKED
void DrawMenuBar(HWND hwnd);

// Takes over a window's messages; CallPreviousWindowProc hands one to whoever had them, and
// RestoreWindowProc gives them back.
BOOL SubclassWindowProc(HWND hwnd, WNDPROC proc);
LRESULT CallPreviousWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RestoreWindowProc(HWND hwnd);

// One value per window, dropped with the window.
LPARAM SetWindowUserData(HWND hwnd, LPARAM value);
LPARAM GetWindowUserData(HWND hwnd);

HWND GetDlgItem(HWND dialog, UINT id);
CWnd* GetDlgItemWindow(HWND dialog, UINT id);

// Dialogs run by a dialog procedure: non-zero from it means handled. WM_INITDIALOG carries
// the parameter in lParam. A modal dialog ends by EndDialog; the modal dialog hook answers
// it in tests as it answers the framework's dialogs. A template with WS_CHILD makes a child.
INT_PTR DialogBoxParam(UINT templateId, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogParam(UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);

// Property sheets: pages are child dialogs over one tab row, all made when the sheet opens.
// OK sends every page WM_NOTIFY with PSN_APPLY, then ends the sheet with IDOK.
constexpr UINT PSN_APPLY = UINT(-202);
struct PropertyPageSpec {
  UINT templateId;
  std::string title;
  DLGPROC proc;
  LPARAM param;
};
struct PropertySheetSpec {
  HWND owner;
  std::string caption;
  std::vector<PropertyPageSpec> pages;
  void (*initialised)(HWND sheet) = nullptr;  // once the pages exist
};
INT_PTR PropertySheet(const PropertySheetSpec& spec);
int PropSheetPageCount(HWND sheet);
HWND PropSheetPage(HWND sheet, int index);
int PropSheetCurrentIndex(HWND sheet);
void PropSheetSetCurSel(HWND sheet, int index);
// The tab row of a sheet (for finding its pages by title in tests).
std::string PropSheetPageTitle(HWND sheet, int index);
