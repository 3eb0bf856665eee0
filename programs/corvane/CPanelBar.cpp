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

bool FromControl(LPARAM lParam, CWnd* control) {
  return control && reinterpret_cast<HWND>(lParam) == control->GetSafeHwnd();
}

}  // namespace

void DrawDigits(CDC* target, CDC* glyphs, int x, int y, int value, int n) {
  DeviceCanvas canvas(target, glyphs, nullptr, nullptr, 0);
  DrawDigits(canvas, x, y, value, n);
}

// ---- picture -------------------------------------------------------------------------------
LRESULT CPanelPicture::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CStatic::HandleMessage(message, wParam, lParam);
  if (message == WM_PAINT && m_pPanel) m_pPanel->RedrawAll();
  return result;
}

// ---- bar ------------------------------------------------------------------------------------
BOOL CPanelBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return false;
  m_dcBackground.CreateCompatibleDC(nullptr);
  m_dcGlyph.CreateCompatibleDC(nullptr);
  m_wndPicture.m_pPanel = this;
  m_wndPicture.SubclassDlgItem(IDC_PANEL_PICTURE, this);
  return m_wndBackground.CreateAsBackground(this);
}

LRESULT CPanelBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      const LRESULT result = CDialogBar::HandleMessage(message, wParam, lParam);
      if (m_wndBackground.GetSafeHwnd())
        m_wndBackground.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam), false);
      return result;
    }
    case WM_CONTEXTMENU:
      OnContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_VSCROLL: {
      auto* volume = static_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME_SLIDER));
      if (FromControl(lParam, volume)) SetVolume(500 - volume->GetPos());
      return CDialogBar::HandleMessage(message, wParam, lParam);
    }
    case WM_HSCROLL: {
      auto* seek = static_cast<CSliderCtrl*>(GetDlgItem(IDC_SEEK_SLIDER));
      if (FromControl(lParam, seek)) ApplySeekPosition(seek->GetPos());
      return CDialogBar::HandleMessage(message, wParam, lParam);
    }
    case WM_DESTROY:
      // The picture the frame gave the control last is the panel's to free.
      delete m_wndPicture.SetBitmap(nullptr);
      m_wndPicture.UnsubclassWindow();
      return CDialogBar::HandleMessage(message, wParam, lParam);
    default:
      return CDialogBar::HandleMessage(message, wParam, lParam);
  }
}

BOOL CPanelBar::SetVolume(int volume) {
  if (auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME_SLIDER))) slider->SetPos(500 - volume);
  SetDlgItemText(IDC_VOLUME_TEXT, VolumeText(volume));
  return ApplyAmplification(volume);
}

void CPanelBar::UpdateDisplay() {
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
  if (point.x == -1 && point.y == -1) {
    point = CPoint(5, 5);
    ClientToScreen(&point);
  }
  CMenu menu;
  if (!menu.LoadMenu(IDR_PANEL_MENU)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  if (theApp.AdvancedMenu == 0) {
    // Without the advanced menu there is no sound test and no drum power.
    popup->DeleteMenu(16, MF_BYPOSITION);
    popup->DeleteMenu(15, MF_BYPOSITION);
    popup->DeleteMenu(ID_DRUM_POWER, MF_BYCOMMAND);
  }
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, GetTopLevelParent());
}
