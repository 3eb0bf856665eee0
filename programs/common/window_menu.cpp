#include "programs/common/window_menu.h"

void ShowWindowMenu(CWnd& window, UINT menuId, CPoint screen) {
  CMenu menu;
  if (!menu.LoadMenu(menuId)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  if (screen.x == -1 && screen.y == -1) {
    screen = CPoint(5, 5);
    window.ClientToScreen(&screen);
  }
  CWnd* owner = window.GetTopLevelParent();
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, owner ? owner : &window);
}
