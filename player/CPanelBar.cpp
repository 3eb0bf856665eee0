/*
 * Creates the panel's dialog bar with its two drawing contexts, and spreads one volume value over
 * the slider, its text and the engine.
 */
#include "player/CPanelBar.h"

#include <cstdio>

#include "player/panel_display.h"
#include "player/resources/corvane_ids.h"
#include "synth_engine.h"

using namespace corvane;

BOOL CPanelBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return false;
  // Made only once the bar exists; the null argument gives contexts compatible with the screen.
  m_dcBackground.CreateCompatibleDC(nullptr);
  m_dcGlyph.CreateCompatibleDC(nullptr);
  return true;
}

LRESULT CPanelBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return CDialogBar::HandleMessage(message, wParam, lParam);
}

BOOL CPanelBar::SetVolume(int volume) {
  // The slider runs backwards: volume 500 is position 0, volume 100 is position 400.
  if (auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME_SLIDER))) slider->SetPos(500 - volume);
  SetDlgItemText(IDC_VOLUME_TEXT, VolumeText(volume));
  return ApplyAmplification(volume);
}

void CPanelBar::UpdateDisplay() {}

void CPanelBar::RedrawAll() { UpdateDisplay(); }
