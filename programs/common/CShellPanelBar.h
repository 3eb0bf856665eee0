// The display panel under the main toolbar that the players build on: a dialog bar whose
// picture control shows the program's display, on a gradient background that fills the
// whole bar, beside the volume slider and above the seek slider. The program draws the
// display and says what the sliders do; the panel owns the context menu of the window and
// of the tray icon. User-interface thread.
#pragma once
#include <functional>

#include "platform/ui/ui.h"
#include "programs/common/CGradientToolBar.h"

class CShellPanelBar;

// The panel's picture control: after its own painting the whole display is drawn again,
// so that a picture that was covered comes back complete. A picture control itself, so
// that the frame can give it its bitmap.
class CShellPanelPicture : public CStatic {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  CShellPanelBar* m_pPanel = nullptr;
};

class CShellPanelBar : public CDialogBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Draws what changed since the last refresh.
  virtual void UpdateDisplay() = 0;
  // Draws every element again.
  virtual void RedrawAll() = 0;

  CGradientToolBar m_wndBackground;  // fills the whole bar, beneath its controls
  CDC m_dcBackground;
  CBitmap m_bmpBackground;  // bitmap 101, the picture and the digit glyphs
  CDC m_dcGlyph;
  CBitmap m_bmpToneMeter, m_bmpDrumMeter, m_bmpOutputMeter;
  CShellPanelPicture m_wndPicture;
  // The controls of the display picture and of the seek slider (set before Create).
  UINT m_pictureId = 1002;
  UINT m_seekId = 1019;

 protected:
  // The bar's own pictures, loaded once it is made (the frame may load them instead).
  virtual void LoadPictures() {}
  // The volume slider moved to `volume` (0 to 500 %); the seek slider to `seconds`.
  virtual void OnVolumeSlider(int volume) = 0;
  virtual void OnSeekSlider(int seconds) = 0;
  // The context menu asked for at a screen point ((-1, -1) from the keyboard).
  virtual void OnPanelMenu(CPoint point) = 0;
  // The volume slider and its text show `volume`.
  void ShowVolume(int volume);
  // The popup of the panel's menu at a screen point ((-1, -1): at the bar's corner), after
  // the program has adjusted it.
  void TrackPanelMenu(CPoint point, const std::function<void(CMenu& popup)>& adjust);
};
