// The display panel under the main toolbar: a dialog bar whose picture shows the song
// counters, the level and channel meters, the voice counts and the port lamps, beside the
// volume slider and above the seek slider. The frame's 50 ms timer refreshes it.
// User-interface thread.
#pragma once
#include "platform/ui/ui.h"
#include "player/CGradientToolBar.h"

class CMainFrame;

class CPanelBar : public CDialogBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetOwnerFrame(CMainFrame* frame) { m_pOwnerFrame = frame; }

  // Volume slider, its text and the engine's amplification (0 to 500 %); a running player
  // is told through its mailbox. Whether a player thread exists.
  BOOL SetVolume(int volume);
  void UpdateDisplay();
  void RedrawAll();

  CGradientToolBar m_wndBackground;
  CDC m_dcBackground;
  CBitmap m_bmpBackground;  // bitmap 101, the picture and the digit glyphs
  CDC m_dcGlyph;
  CBitmap m_bmpToneMeter, m_bmpDrumMeter, m_bmpOutputMeter, m_bmpPortLamps;
  CPanelBar* m_pSelf = this;
  CMainFrame* m_pOwnerFrame = nullptr;
};
