// Corvane's display panel: the song counters, the level and channel meters, the voice
// counts and the port lamps of the engine, drawn through the frame's palette. The frame's
// 50 ms timer refreshes it, and the frame loads its pictures. User-interface thread.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/CShellPanelBar.h"

class CMainFrame;

class CPanelBar : public CShellPanelBar {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetOwnerFrame(CMainFrame* frame) { m_pOwnerFrame = frame; }

  // Volume slider, its text and the engine's amplification (0 to 500 %); a running player
  // is told through its mailbox. Whether a player thread exists.
  BOOL SetVolume(int volume);
  void UpdateDisplay() override;
  void RedrawAll() override;
  // The popup of menu 133 at a screen point; (-1, -1) asks for it from the keyboard.
  void OnContextMenu(CPoint point);

  CBitmap m_bmpPortLamps;
  CPanelBar* m_pSelf = this;
  CMainFrame* m_pOwnerFrame = nullptr;

 protected:
  void OnVolumeSlider(int volume) override { SetVolume(volume); }
  void OnSeekSlider(int seconds) override;
  void OnPanelMenu(CPoint point) override { OnContextMenu(point); }
};

// Draws n decimal digits of value right to left from the glyph context's digit cells, the
// rightmost at x + (n - 1) x 8; leading zeros are drawn, higher digits are not shown.
void DrawDigits(CDC* target, CDC* glyphs, int x, int y, int value, int n);
