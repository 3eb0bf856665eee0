// platform/ui: shorthands for dialogs written in code: the styles their templates give the
// controls, so that a table reads as what the controls are, and the test for a button's
// click in a dialog's message function.
#pragma once
#include "platform/ui/types.h"

namespace dialog_shorthands {

constexpr DWORD kVisible = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTab = kVisible | WS_TABSTOP;  // a visible control the tab key reaches
constexpr DWORD kCheck = BS_AUTOCHECKBOX | kTab;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | kTab;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | kTab;
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | kTab;
constexpr DWORD kPage = WS_CHILD | WS_CAPTION;  // a property sheet's page

// A WM_COMMAND's wParam: the button `id` was clicked.
inline bool Clicked(WPARAM wParam, UINT id) {
  return CommandId(wParam) == id && HIWORD(wParam) == BN_CLICKED;
}

}  // namespace dialog_shorthands
