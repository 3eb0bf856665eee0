/*
 * Turns the panel's window messages into calls of the program's overrides: slider moves arrive as
 * a volume or a position, a context menu request as a screen point. Create makes the bar first,
 * then the two memory contexts, so that LoadPictures finds them ready, and last the subclassed
 * picture control and the background. ShowVolume goes the other way, from a volume to the slider
 * and its text.
 */
#include "programs/common/CShellPanelBar.h"

#include "programs/common/panel_display.h"
#include "programs/common/resources/shell_ids.h"

using namespace shell;

namespace {

bool FromControl(LPARAM lParam, CWnd* control) {
  return control && reinterpret_cast<HWND>(lParam) == control->GetSafeHwnd();
}

}  // namespace

LRESULT CShellPanelPicture::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CStatic::HandleMessage(message, wParam, lParam);
  // The base has to paint first, or its picture would cover the display drawn here.
  if (message == WM_PAINT && m_pPanel) m_pPanel->RedrawAll();
  return result;
}

BOOL CShellPanelBar::Create(CWnd* parent, UINT templateId, DWORD style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return false;
  m_dcBackground.CreateCompatibleDC(nullptr);
  m_dcGlyph.CreateCompatibleDC(nullptr);
  LoadPictures();
  // Set before subclassing: from then on WM_PAINT comes to the picture's handler, which skips the
  // redraw while this pointer is null.
  m_wndPicture.m_pPanel = this;
  m_wndPicture.SubclassDlgItem(m_pictureId, this);
  return m_wndBackground.CreateAsBackground(this);
}

LRESULT CShellPanelBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      const LRESULT result = CDialogBar::HandleMessage(message, wParam, lParam);
      // WM_SIZE can arrive while the bar is still being created, before the background has a
      // window.
      if (m_wndBackground.GetSafeHwnd())
        m_wndBackground.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam), false);
      return result;
    }
    case WM_CONTEXTMENU:
      OnPanelMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_VSCROLL: {
      auto* volume = static_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME_SLIDER));
      // A vertical slider has its lowest position at the top, so the volume counts down from 500:
      // position 400 means 100 %.
      if (FromControl(lParam, volume)) OnVolumeSlider(500 - volume->GetPos());
      return CDialogBar::HandleMessage(message, wParam, lParam);
    }
    case WM_HSCROLL: {
      auto* seek = static_cast<CSliderCtrl*>(GetDlgItem(m_seekId));
      if (FromControl(lParam, seek)) OnSeekSlider(seek->GetPos());
      return CDialogBar::HandleMessage(message, wParam, lParam);
    }
    case WM_DESTROY:
      m_wndPicture.UnsubclassWindow();
      return CDialogBar::HandleMessage(message, wParam, lParam);
    default:
      return CDialogBar::HandleMessage(message, wParam, lParam);
  }
}

void CShellPanelBar::ShowVolume(int volume) {
  if (auto* slider = static_cast<CSliderCtrl*>(GetDlgItem(IDC_VOLUME_SLIDER))) slider->SetPos(500 - volume);
  SetDlgItemText(IDC_VOLUME_TEXT, VolumeText(volume));
}

void CShellPanelBar::TrackPanelMenu(CPoint point, const std::function<void(CMenu& popup)>& adjust) {
  if (point.x == -1 && point.y == -1) {
    point = CPoint(5, 5);
    ClientToScreen(&point);
  }
  CMenu menu;
  if (!menu.LoadMenu(IDR_PANEL_MENU)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  adjust(*popup);
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, GetTopLevelParent());
}
