// Ondrel's panel bar under the main toolbar: the file counter, the play time, the volume
// slider with its percentage, the seek slider and a two-channel output meter that grows to
// the right. User-interface thread; the engine's values are read without locks.
#pragma once
#include "programs/common/CShellPanelBar.h"
#include "programs/common/panel_display.h"

// One side (0 left, 1 right) of the output meter on a picture whose left edge is `left`
// and bottom `bottom`: the bar when its length changed, then the peak mark, which walks
// back one pixel per refresh.
void DrawOutputMeter(PanelCanvas& canvas, PanelDisplay::Meter& meter, int level, int side, int left,
                     int bottom);
// The meter's bar length of a level 0 to 32768: 0 to 40 pixels, any sound at least one.
int OutputMeterLength(int level);

class COndrelPanelBar : public CShellPanelBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The slider and the percentage show v; the engine's amplification becomes v (a running
  // player is told through its mailbox).
  void SetVolume(int volume);
  // The file counter: the selected file's position and the number of files.
  void SetFileCounter(int position, int count);
  // The play time and the seek slider from the engine's position and length.
  void UpdateTime();
  void UpdateDisplay() override;
  void RedrawAll() override;
  void DrawOutputMeters();

 protected:
  void OnVolumeSlider(int volume) override { SetVolume(volume); }
  void OnSeekSlider(int seconds) override;
  void OnPanelMenu(CPoint) override {}

 private:
  int lastPosition_ = -1;
};
