// The up-down control: two arrow buttons stacked in one narrow control, or side by side.
#include "platform/ui/up_down.h"

#include <QBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <algorithm>

#include "platform/ui/ui_internal.h"

using namespace ui_internal;

namespace ui_internal {

// Only creates the wrapper; it is not tied to the box here. A click finds its control through the
// box's handle property, so it does nothing until a window is registered for the box.
QWidget* MakeUpDown(QWidget* parent, const DialogItemTemplate& item, std::unique_ptr<CWnd>& wrapper) {
  wrapper = std::make_unique<CSpinButtonCtrl>();
  auto* box = new QWidget(parent);
  const bool horizontal = item.style & UDS_HORZ;
  QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Side by side, the right arrow is the up arrow.
  const bool order[2] = {!horizontal, horizontal};
  for (const bool up : order) {
    auto* arrow = new QToolButton(box);
    arrow->setObjectName(horizontal ? (up ? "right" : "left") : (up ? "up" : "down"));
    arrow->setArrowType(horizontal ? (up ? Qt::RightArrow : Qt::LeftArrow)
                                   : (up ? Qt::UpArrow : Qt::DownArrow));
    // A held arrow emits clicked again and again, and each of those asks the parent anew.
    arrow->setAutoRepeat(true);
    arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(arrow);
    QPointer<QWidget> b(box);
    QObject::connect(arrow, &QToolButton::clicked, arrow, [b, up] {
      if (auto* spin = b ? dynamic_cast<CSpinButtonCtrl*>(WindowOfWidget(b)) : nullptr) spin->Click(up);
    });
  }
  return box;
}

}  // namespace ui_internal

// Clamps the current position to the new range: position 50 becomes 10 when the range is set to
// 0..10.
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  SetPos32(pos_);
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
  lower = lower_;
  upper = upper_;
}

int CSpinButtonCtrl::SetPos32(int pos) {
  const int previous = pos_;
  // std::clamp needs its bounds in order, while the range may run downward.
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  return previous;
}

void CSpinButtonCtrl::Click(bool up) {
  const int direction = upper_ >= lower_ ? 1 : -1;
  NMUPDOWN change;
  change.iPos = pos_;
  change.iDelta = up ? direction : -direction;
  // The parent's handler may destroy the control, so the handle is kept in a local and tested
  // before the position is touched. The change is read back after the answer.
  const HWND self = GetSafeHwnd();
  // A non-zero answer keeps the position.
  if (SendNotify(this, UDN_DELTAPOS, &change.hdr) != 0 || !IsWindow(self)) return;
  SetPos32(pos_ + change.iDelta);
}
