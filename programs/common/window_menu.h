// The context menu of a window: the first popup of a menu resource at a screen point, its
// commands routed by the window's top-level frame.
#pragma once
#include <string>

#include "platform/ui/ui.h"

// (-1, -1), as from the keyboard, puts the menu just inside the window's top left corner.
void ShowWindowMenu(CWnd& window, UINT menuId, CPoint screen);
// The text of a menu item before its first '(' or tab (the mnemonic and the key text go):
// the caption of the bar that the item shows and hides.
std::string MenuItemTitle(CMenu* menu, UINT id);
