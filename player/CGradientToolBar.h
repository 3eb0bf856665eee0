// The toolbars of the player: the gradient-backed toolbar (the command bar and the panel's
// background) and the main toolbar, whose rewind and forward buttons repeat while held.
// User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class CGradientToolBar : public CToolBar {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  int clientOffset_ = 1;  // 0 while the bar paints its non-client area

 private:
  BOOL OnEraseBackground(CDC* dc);
};

class CMainToolBar : public CGradientToolBar {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool IsOverRewindButton(CPoint point) const;
  bool IsOverForwardButton(CPoint point) const;
  // The frame's flag that its timer reads while a button is held.
  int* m_pHeldFlag = nullptr;

 private:
  bool IsOver(UINT id, CPoint point) const;
};
