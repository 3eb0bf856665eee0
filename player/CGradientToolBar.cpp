/*
 * Turns presses of the main toolbar's rewind and forward buttons into a flag the frame can read.
 * The flag is updated first and the message then goes on to the base toolbar, so normal button
 * handling still takes place.
 */
#include "player/CGradientToolBar.h"

#include "player/resources/corvane_ids.h"

using namespace corvane;

LRESULT CGradientToolBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return CToolBar::HandleMessage(message, wParam, lParam);
}

bool CMainToolBar::IsOver(UINT id, CPoint point) const {
  CRect r;
  GetItemRect(CommandToIndex(id), &r);
  return r.PtInRect(point);
}

bool CMainToolBar::IsOverRewindButton(CPoint point) const { return IsOver(ID_REWIND, point); }
bool CMainToolBar::IsOverForwardButton(CPoint point) const { return IsOver(ID_FORWARD, point); }

LRESULT CMainToolBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: {
      const CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // wParam must equal MK_LBUTTON exactly: a press with Shift, Ctrl or another mouse button
      // down leaves the flag alone.
      if (wParam == MK_LBUTTON && m_pHeldFlag && (IsOverRewindButton(p) || IsOverForwardButton(p)))
        *m_pHeldFlag = 1;
      break;
    }
    case WM_LBUTTONUP:
      // Cleared wherever the release lands, so sliding off the button before letting go also ends
      // the hold.
      if (m_pHeldFlag) *m_pHeldFlag = 0;
      break;
    default:
      break;
  }
  return CGradientToolBar::HandleMessage(message, wParam, lParam);
}
