/*
 * Paints a vertical gradient behind toolbars, one row at a time, and tracks whether rewind or
 * forward is being held. Client and frame erasing share one routine, with clientOffset_ telling it
 * which coordinates the device context uses. The main toolbar only sets and clears the owner's
 * flag and passes each mouse message on to the base classes.
 */
#include "programs/common/CGradientToolBar.h"

#include <QWidget>

#include "programs/common/resources/shared_commands.h"
#include "programs/common/toolbar_gradient.h"

// ---- gradient background --------------------------------------------------------------------
BOOL CGradientToolBar::OnEraseBackground(CDC* dc) {
  if (!dc) return false;
  CPalette* palette = palette_ && !palette_->IsNull() ? palette_ : nullptr;
  CPalette* previous = dc->SelectPalette(palette, true);
  dc->RealizePalette();
  CRect r;
  GetWindowRect(&r);
  // Both branches cover the whole window, frame included, so row 0 is its top edge either way and
  // the gradient runs on unbroken. With a client area 2 pixels below the window's top, the
  // rectangle starts at -2 in client coordinates and at 0 in window coordinates.
  if (clientOffset_)
    ScreenToClient(&r);
  else
    r.OffsetRect(-r.left, -r.top);
  const int height = r.Height();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (int row = 0; row < height; ++row) {
    COLORREF colour = GradientRowColor(row, height, face);
    if (palette) {
      // Snapping to an actual palette entry gives the row a colour the palette holds.
      const PALETTEENTRY& e = palette->Entries()[palette->GetNearestPaletteIndex(colour)];
      colour = RGB(e.peRed, e.peGreen, e.peBlue);
    }
    dc->FillSolidRect(r.left, r.top + row, r.Width(), 1, colour);
  }
  dc->SelectPalette(previous, true);
  return true;
}

BOOL CGradientToolBar::CreateAsBackground(CWnd* parent) {
  CRect client;
  parent->GetClientRect(&client);
  // WS_DISABLED keeps the background from taking mouse or keyboard input meant for the controls
  // above it.
  if (!CWnd::CreateEx(0, "ToolbarWindow32", nullptr, WS_CHILD | WS_VISIBLE | WS_DISABLED, client, parent,
                      UINT(-1)))
    return false;
  SetBarStyle(CBRS_ALIGN_TOP);
  // Puts the bar at the bottom of its siblings, whatever order they were created in.
  if (QWidget* widget = GetWidget()) widget->lower();
  return true;
}

LRESULT CGradientToolBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return OnEraseBackground(reinterpret_cast<CDC*>(wParam));
    case WM_NCPAINT: {
      // The frame around the bar erases through the handler above, in window coordinates.
      clientOffset_ = 0;
      const LRESULT result = CToolBar::HandleMessage(message, wParam, lParam);
      // Must be back at 1 before the next ordinary erase, which would otherwise draw in window
      // coordinates and shift the gradient by the frame's width.
      clientOffset_ = 1;
      return result;
    }
    default:
      return CToolBar::HandleMessage(message, wParam, lParam);
  }
}

// ---- main toolbar ---------------------------------------------------------------------------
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
      // The frame's 50 ms timer repeats the step while the button stays held.
      const CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // The exact comparison means that a press with Shift, Ctrl or another mouse button down does
      // not start repeating.
      if (wParam == MK_LBUTTON && m_pHeldFlag && (IsOverRewindButton(p) || IsOverForwardButton(p)))
        *m_pHeldFlag = 1;
      return CGradientToolBar::HandleMessage(message, wParam, lParam);
    }
    case WM_LBUTTONUP:
      // Cleared wherever the pointer is, so a press that slid off its button also stops repeating.
      if (m_pHeldFlag) *m_pHeldFlag = 0;
      return CGradientToolBar::HandleMessage(message, wParam, lParam);
    default:
      return CGradientToolBar::HandleMessage(message, wParam, lParam);
  }
}
