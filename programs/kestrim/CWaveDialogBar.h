// The zoom bar docked at the bottom of Kestrim's frame: X and Y track bars with their step
// buttons, one value per pixel, square zoom, the loop-point zooms and the seconds per view,
// on the gradient backdrop of the tool bars. Four of its buttons repeat while held.
// User-interface thread only.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/CGradientToolBar.h"

class CKestrimView;

// A push button that repeats its command while it is held: after 400 ms, then every 100 ms
// while the pointer stays on it.
class CAutoRepeatButton : public CWnd {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The button's pointer events reach HandleMessage (a push button's widget keeps them to
  // itself); its own click on release still happens.
  void WatchPointer();
  int pressed = 0, inside = 0;
};

class CWaveDialogBar : public CDialogBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetView(CKestrimView* view) { view_ = view; }
  // The view's zoom range and zooms on the track bars.
  void ShowZoom(int xMax, int x, int y);

  CAutoRepeatButton yMore, xMore, yLess, xLess;
  CSliderCtrl xSlider, ySlider;
  CComboBox seconds;
  CGradientToolBar backdrop;

 private:
  void BindButtons();
  void OnButton(UINT id);
  CKestrimView* view_ = nullptr;
};
