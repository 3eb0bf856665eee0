/*
 * Shows the first popup of a menu resource and trims menu texts into captions.
 */
#include "programs/common/window_menu.h"

void ShowWindowMenu(CWnd& window, UINT menuId, CPoint screen) {
  CMenu menu;
  if (!menu.LoadMenu(menuId)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  if (screen.x == -1 && screen.y == -1) {
    // The client point (5, 5) is converted because TrackPopupMenu takes screen coordinates.
    screen = CPoint(5, 5);
    window.ClientToScreen(&screen);
  }
  CWnd* owner = window.GetTopLevelParent();
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, owner ? owner : &window);
}

std::string MenuItemTitle(CMenu* menu, UINT id) {
  std::string text = menu->GetMenuString(id, MF_BYCOMMAND);
  // "Tools(T)\tCtrl+T" becomes "Tools"; a text with neither mark is returned whole.
  if (size_t cut = text.find('('); cut != std::string::npos) text.resize(cut);
  if (size_t tab = text.find('\t'); tab != std::string::npos) text.resize(tab);
  return text;
}
