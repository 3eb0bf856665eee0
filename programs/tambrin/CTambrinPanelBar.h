// Tambrin's display panel: a dialog bar whose picture shows the song counters, the
// driver's 32 part meters and two output meters, and its sounding and peak voices, read
// from the driver's status record; beside it the volume slider, which sets the driver's
// amplification, and below it the seek slider. It owns the context menu of the window and
// of the tray icon, with the choice of the MIDI output device. User-interface thread.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/CShellPanelBar.h"
#include "programs/common/panel_display.h"

class CMainFrame;

class CTambrinPanelBar : public CShellPanelBar {
 public:
  void SetOwnerFrame(CMainFrame* frame) { m_pOwnerFrame = frame; }

  // Slider, text and the driver's amplification (0 to 500 %), written to the driver.
  void SetVolume(int volume);
  void UpdateDisplay() override;
  void RedrawAll() override;
  // The popup of menu 133; fromTray: opened from the tray icon, with the device popup.
  void OnContextMenu(CPoint point, bool fromTray = false);

  CMainFrame* m_pOwnerFrame = nullptr;

  // What the picture shows, so that a refresh draws only what changed.
  int m_shownPosition = -1;
  PanelDisplay::Meter m_output[2];
  PanelDisplay::Meter m_parts[32];
  int m_shownVoices = -1, m_shownPeakVoices = -1;

 protected:
  void LoadPictures() override;
  void OnVolumeSlider(int volume) override { SetVolume(volume); }
  void OnSeekSlider(int seconds) override;
  void OnPanelMenu(CPoint point) override { OnContextMenu(point); }

 private:
  // Over the panel the menu loses the items from the volume control on; from the tray
  // icon it lists the MIDI output devices, the preferred one in bold.
  static void AdjustPanelMenu(CMenu& popup, bool fromTray);
};

// Places on Tambrin's panel picture, relative to its bottom-left corner.
namespace tambrin_panel {
constexpr int kSongX = 30, kCountX = 67, kPositionMinutesX = 124, kPositionSecondsX = 142,
              kLengthMinutesX = 163, kLengthSecondsX = 181, kVoicesX = 227, kPeakVoicesX = 280,
              kOutputX = 311;
}  // namespace tambrin_panel
