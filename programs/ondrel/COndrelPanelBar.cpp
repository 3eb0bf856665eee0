/*
 * Shows the output level, the play position and the volume on the panel, and passes slider moves
 * on to the player. UpdateDisplay is meant to be called repeatedly: it rewrites the times when the
 * second has changed and draws both meters on each call. Meter drawing is incremental, measured
 * against what the shared meters array says is already on the picture, and RedrawAll resets that
 * record first.
 */
#include "programs/ondrel/COndrelPanelBar.h"

#include <algorithm>
#include <cstdio>

#include "engine/output/play_mode.h"
#include "programs/common/device_canvas.h"
#include "programs/ondrel/resources/ondrel_ids.h"

using namespace ondrel;

namespace {

constexpr int kLength = 40, kHeight = 8;
constexpr uint32_t kBar = 0x00E000, kFullScale = 0x0000FF, kBackground = 0x008484, kPeak = 0x80FF80;

// What the meter has drawn, process-wide as the panel is one.
PanelDisplay::Meter meters[2];

std::string Format(const char* format, int a, int b = 0) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

// Rounds up, so the quietest sound still shows: level 1 gives (40 + 32767) / 32768 = 1, level 0
// gives 0 and 32768 gives 40.
int OutputMeterLength(int level) { return (std::clamp(level, 0, 32768) * kLength + 32767) / 32768; }

void DrawOutputMeter(PanelCanvas& canvas, PanelDisplay::Meter& meter, int level, int side, int left,
                     int bottom) {
  // The two bars are 8 pixels high and start at bottom - 19 and bottom - 10, which leaves one
  // pixel between them.
  const int x = left + 9, y = bottom - 20 + 1 + 9 * side;
  const int length = OutputMeterLength(level);
  if (length != meter.height) {
    if (length > 0) canvas.Fill(x, y, length, kHeight, kBar);
    if (length == kLength) canvas.Fill(x + kLength - 3, y, 3, kHeight, kFullScale);
    if (length < kLength) canvas.Fill(x + length, y, kLength - length, kHeight, kBackground);
    meter.height = length;
  }
  if (length >= meter.peak) {
    meter.peak = length;
  } else if (meter.peak > 0) {
    // The peak mark falls one column per call. With length 10 and peak 20 it moves to 19 and
    // column 20 is cleared; at 10 it meets the bar's end and is not drawn. The test against
    // kLength - 1 keeps the clearing inside the meter.
    const int peak = --meter.peak;
    if (peak != 0 && peak != length) canvas.Fill(x + peak, y, 1, kHeight, kPeak);
    if (peak < kLength - 1) canvas.Fill(x + peak + 1, y, 1, kHeight, kBackground);
  }
}

BOOL COndrelPanelBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  m_pictureId = IDC_METER_PICTURE;
  m_seekId = IDC_SEEK_SLIDER;
  return CShellPanelBar::Create(parent, templateId, style, id);
}

LRESULT COndrelPanelBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL) {
    auto* volume = static_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME_SLIDER));
    if (volume && reinterpret_cast<HWND>(lParam) == volume->GetSafeHwnd()) SetVolume(volume->GetPos());
  }
  return CShellPanelBar::HandleMessage(message, wParam, lParam);
}

void COndrelPanelBar::SetVolume(int volume) {
  if (auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME_SLIDER))) slider->SetPos(volume);
  SetDlgItemText(IDC_VOLUME_TEXT, Format("%03d", volume));
  ApplyAmplification(volume);
}

void COndrelPanelBar::OnSeekSlider(int seconds) { ApplySeekPosition(seconds); }

void COndrelPanelBar::SetFileCounter(int position, int count) {
  // Keeps four digits: file 12345 shows as 2345.
  SetDlgItemText(IDC_FILE_POSITION, Format("%04d", position % 10000));
  SetDlgItemText(IDC_FILE_COUNT, Format("%04d", count % 10000));
}

void COndrelPanelBar::UpdateTime() {
  const int position = Engine.PositionSeconds, length = Engine.SongSeconds;
  SetDlgItemText(IDC_POSITION_TEXT, Format("%02d:%02d", position / 60, position % 60));
  SetDlgItemText(IDC_LENGTH_TEXT, Format("%02d:%02d", length / 60, length % 60));
  if (auto* seek = static_cast<CSliderCtrl*>(GetDlgItem(IDC_SEEK_SLIDER))) {
    // The range goes first, as a slider cuts a position off at its current maximum.
    seek->SetRangeMax(length, false);
    seek->SetPos(position);
  }
}

void COndrelPanelBar::UpdateDisplay() {
  if (Engine.PositionSeconds != lastPosition_) {
    lastPosition_ = Engine.PositionSeconds;
    UpdateTime();
  }
  DrawOutputMeters();
}

void COndrelPanelBar::RedrawAll() {
  for (PanelDisplay::Meter& meter : meters) meter = PanelDisplay::Meter();
  DrawOutputMeters();
}

void COndrelPanelBar::DrawOutputMeters() {
  if (!m_wndPicture.GetSafeHwnd()) return;
  CClientDC dc(&m_wndPicture);
  CRect client;
  m_wndPicture.GetClientRect(&client);
  DeviceCanvas canvas(&dc, nullptr, nullptr, nullptr, 0);
  int levels[2] = {0, 0};
  // Without an output mode both levels stay 0, so the bars empty and the peaks fall.
  if (CPlayMode* mode = CurrentPlayMode) mode->GetLevel(levels);
  for (int side = 0; side < 2; ++side)
    DrawOutputMeter(canvas, meters[side], levels[side], side, client.left, client.bottom);
}
