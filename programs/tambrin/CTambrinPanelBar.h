// Tambrin's display panel: a dialog bar whose picture shows the song counters, the
// driver's 32 part meters and two output meters, and its sounding and peak voices, read
// from the driver's status record; beside it the volume slider, which sets the driver's
// amplification, and below it the seek slider. It owns the context menu of the window and
// of the tray icon, with the choice of the MIDI output device. User-interface thread.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/CGradientToolBar.h"
#include "programs/common/panel_display.h"

class CMainFrame;
class CTambrinPanelBar;

class CTambrinPanelPicture : public CStatic {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  CTambrinPanelBar* m_pPanel = nullptr;
};

class CTambrinPanelBar : public CDialogBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetOwnerFrame(CMainFrame* frame) { m_pOwnerFrame = frame; }

  // Slider, text and the driver's amplification (0 to 500 %), written to the driver.
  void SetVolume(int volume);
  void UpdateDisplay();
  void RedrawAll();
  // The popup of menu 133; fromTray: opened from the tray icon, with the device popup.
  void OnContextMenu(CPoint point, bool fromTray = false);

  CGradientToolBar m_wndBackground;  // fills the whole bar, beneath its controls
  CDC m_dcBackground;
  CBitmap m_bmpBackground;
  CDC m_dcGlyph;
  CBitmap m_bmpToneMeter, m_bmpDrumMeter, m_bmpOutputMeter;
  CTambrinPanelPicture m_wndPicture;
  CMainFrame* m_pOwnerFrame = nullptr;

  // What the picture shows, so that a refresh draws only what changed.
  int m_shownPosition = -1;
  PanelDisplay::Meter m_output[2];
  PanelDisplay::Meter m_parts[32];
  int m_shownVoices = -1, m_shownPeakVoices = -1;
};

// Places on Tambrin's panel picture, relative to its bottom-left corner.
namespace tambrin_panel {
constexpr int kSongX = 30, kCountX = 67, kPositionMinutesX = 124, kPositionSecondsX = 142,
              kLengthMinutesX = 163, kLengthSecondsX = 181, kVoicesX = 227, kPeakVoicesX = 280,
              kOutputX = 311;
}  // namespace tambrin_panel
