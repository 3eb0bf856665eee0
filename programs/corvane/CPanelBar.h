// The display panel under the main toolbar: a dialog bar whose picture shows the song
// counters, the level and channel meters, the voice counts and the port lamps, beside the
// volume slider and above the seek slider. The frame's 50 ms timer refreshes it; it also
// owns the context menu of the window and of the tray icon. User-interface thread.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/CGradientToolBar.h"

class CMainFrame;
class CPanelBar;

// The panel's picture control: after its own painting the whole display is drawn again,
// so that a picture that was covered comes back complete. A picture control itself, so
// that the frame can give it its bitmap.
class CPanelPicture : public CStatic {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  CPanelBar* m_pPanel = nullptr;
};

class CPanelBar : public CDialogBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetOwnerFrame(CMainFrame* frame) { m_pOwnerFrame = frame; }

  // Volume slider, its text and the engine's amplification (0 to 500 %); a running player
  // is told through its mailbox. Whether a player thread exists.
  BOOL SetVolume(int volume);
  // Draws what changed since the last refresh.
  void UpdateDisplay();
  // Draws every element again.
  void RedrawAll();
  // The popup of menu 133 at a screen point; (-1, -1) asks for it from the keyboard.
  void OnContextMenu(CPoint point);

  CGradientToolBar m_wndBackground;
  CDC m_dcBackground;
  CBitmap m_bmpBackground;  // bitmap 101, the picture and the digit glyphs
  CDC m_dcGlyph;
  CBitmap m_bmpToneMeter, m_bmpDrumMeter, m_bmpOutputMeter, m_bmpPortLamps;
  CPanelPicture m_wndPicture;
  CPanelBar* m_pSelf = this;
  CMainFrame* m_pOwnerFrame = nullptr;
};

// Draws n decimal digits of value right to left from the glyph context's digit cells, the
// rightmost at x + (n - 1) x 8; leading zeros are drawn, higher digits are not shown.
void DrawDigits(CDC* target, CDC* glyphs, int x, int y, int value, int n);
