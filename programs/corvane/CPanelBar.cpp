/*
 * Refreshes the panel picture and the seek slider from the engine's current values, and passes
 * slider and menu actions on. One shared display object remembers what has been drawn;
 * UpdateDisplay compares through it, and RedrawAll invalidates it first to force a full drawing.
 * The frame must have loaded the bitmaps and contexts used here.
 */
#include "programs/corvane/CPanelBar.h"

#include "programs/common/device_canvas.h"
#include "programs/common/palette_bitmaps.h"
#include "programs/common/panel_display.h"
#include "programs/corvane/CCorvaneApp.h"
#include "programs/corvane/resources/corvane_ids.h"

using namespace corvane;

namespace {

// What the panel has drawn, process-wide as the panel is one.
PanelDisplay display;

}  // namespace

void DrawDigits(CDC* target, CDC* glyphs, int x, int y, int value, int n) {
  DeviceCanvas canvas(target, glyphs, nullptr, nullptr, 0);
  DrawDigits(canvas, x, y, value, n);
}

// ---- bar ------------------------------------------------------------------------------------
LRESULT CPanelBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The picture the frame gave the control last is the panel's to free.
  if (message == WM_DESTROY) delete m_wndPicture.SetBitmap(nullptr);
  return CShellPanelBar::HandleMessage(message, wParam, lParam);
}

void CPanelBar::OnSeekSlider(int seconds) { ApplySeekPosition(seconds); }

BOOL CPanelBar::SetVolume(int volume) {
  ShowVolume(volume);
  return ApplyAmplification(volume);
}

void CPanelBar::UpdateDisplay() {
  // A timer tick or a redraw may come while the picture control has no window; there is then
  // nothing to draw on.
  if (!m_wndPicture.GetSafeHwnd()) return;
  CPaletteClientDC dc(&m_wndPicture);
  dc.RealizePalette();
  CRect client;
  m_wndPicture.GetClientRect(&client);
  CBitmap* const pictures[5] = {&m_bmpBackground, &m_bmpToneMeter, &m_bmpDrumMeter, &m_bmpOutputMeter,
                                &m_bmpPortLamps};
  DeviceCanvas canvas(&dc, &m_dcBackground, &m_dcGlyph, pictures, 5);
  const PanelValues values = ReadPanelValues();
  if (display.Update(values, canvas, client.bottom)) {
    if (auto* seek = static_cast<CSliderCtrl*>(GetDlgItem(IDC_SEEK_SLIDER))) {
      // The range goes first, because a slider limits its position to its range: going from a 60 s
      // song to 150 s in a longer one would otherwise stop at 60.
      seek->SetRangeMax(values.songSeconds, false);
      seek->SetPos(values.positionSeconds);
    }
  }
}

void CPanelBar::RedrawAll() {
  display.Invalidate();
  UpdateDisplay();
}

void CPanelBar::OnContextMenu(CPoint point) {
  TrackPanelMenu(point, [](CMenu& popup) {
    if (theApp.AdvancedMenu != 0) return;
    // Without the advanced menu there is no sound test and no drum power.
    popup.DeleteMenu(16, MF_BYPOSITION);
    // Position 16 went before 15; in the other order the item first at 17 would have been deleted.
    popup.DeleteMenu(15, MF_BYPOSITION);
    popup.DeleteMenu(ID_DRUM_POWER, MF_BYCOMMAND);
  });
}
