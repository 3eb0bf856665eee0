// The players' toolbars: the gradient-backed toolbar (command bar, main toolbar and the
// display panel's background) and the main toolbar, whose rewind and forward buttons
// repeat while held. User-interface thread.
#pragma once
#include "platform/ui/ui.h"

class CGradientToolBar : public CToolBar {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The owner's palette, to which the gradient's colours are snapped; none, or an empty
  // one (true-colour displays), leaves them as they are. The owner keeps the object.
  void SetPalette(CPalette* palette) { palette_ = palette; }
  // Makes the bar a plain, disabled child covering the parent's client area beneath the
  // parent's controls, so that they stand on the gradient; the parent's frame does not lay
  // it out among its bars. The parent moves it along when it is sized.
  BOOL CreateAsBackground(CWnd* parent);

 protected:
  int clientOffset_ = 1;  // 0 while the bar paints its non-client area

 private:
  BOOL OnEraseBackground(CDC* dc);
  CPalette* palette_ = nullptr;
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
