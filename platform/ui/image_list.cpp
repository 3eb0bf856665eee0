// The image list's own images, its drawing, and the drag image: a frameless window above every
// other that shows the image only where it is not transparent and never takes the pointer.
#include <QBitmap>
#include <QPainter>
#include <memory>

#include "platform/ui/splitter.h"
#include "platform/ui/ui_internal.h"

namespace {

// Cuts bitmaps into images of one size, paints them and carries one across the screen during a
// drag. Create must succeed before Add will accept a bitmap. A drag starts with BeginDrag, which
// builds a hidden window; DragEnter sets the origin and shows it, DragMove moves it, DragLeave
// only hides it and EndDrag destroys it.
class DragWindow : public QWidget {
 public:
  explicit DragWindow(const QImage& image)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus),
        image_(image) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(image.size());
    setMask(QBitmap::fromImage(image.createAlphaMask()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, image_);
  }

 private:
  QImage image_;
};

struct DragState {
  std::unique_ptr<DragWindow> window;
  QPoint hotSpot;
  QPoint origin;  // what the points are relative to, in screen coordinates
};
// One drag state serves all image lists, so starting a drag from one list ends a drag begun by
// another.
DragState drag;

void PlaceDragWindow(CPoint point) {
  // With origin (100, 50), point (20, 10) and hot spot (4, 4), the window's corner goes to (116,
  // 56).
  drag.window->move(drag.origin + QPoint(point.x, point.y) - drag.hotSpot);
}

}  // namespace

BOOL CImageList::Create(int cx, int cy, UINT, int, int) {
  DeleteImageList();
  if (cx <= 0 || cy <= 0) return false;
  cx_ = cx;
  cy_ = cy;
  // The handle is only a non-null mark that Create succeeded. The lists share this address, so it
  // cannot tell them apart.
  static char marker;
  m_hImageList = reinterpret_cast<HWND>(&marker);
  return true;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
  if (!m_hImageList || !bitmap || bitmap->IsNull() || cx_ <= 0) return -1;
  const QImage strip = bitmap->Image()->convertToFormat(QImage::Format_ARGB32);
  const QRgb transparent = ColorRefToArgb(mask);
  const int first = int(images_.size());
  // Only whole images are cut: a strip 50 wide with cx_ 16 gives three, and the last two columns
  // are dropped.
  for (int x = 0; x + cx_ <= strip.width(); x += cx_) {
    QImage image(cx_, cy_, QImage::Format_ARGB32);
    image.fill(0);
    // Rows missing from a strip that is too low stay transparent from the fill above.
    for (int y = 0; y < std::min(cy_, strip.height()); ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(strip.constScanLine(y)) + x;
      auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
      // The source alpha is forced to opaque for the comparison, so the mask colour matches
      // whatever alpha the pixel has.
      for (int i = 0; i < cx_; ++i) to[i] = (from[i] | 0xFF000000u) == transparent ? 0 : from[i];
    }
    images_.push_back(image);
  }
  return int(images_.size()) > first ? first : -1;
}

BOOL CImageList::Draw(CDC* dc, int image, CPoint point, UINT) const {
  const QImage* picture = Image(image);
  QPainter* painter = dc ? dc->Painter() : nullptr;
  if (!picture || !painter) return false;
  painter->drawImage(point.x, point.y, *picture);
  return true;
}

BOOL CImageList::BeginDrag(int image, CPoint hotSpot) {
  const QImage* picture = Image(image);
  // Checked before EndDrag, so a bad index leaves a running drag untouched.
  if (!picture) return false;
  EndDrag();
  drag.window = std::make_unique<DragWindow>(*picture);
  drag.hotSpot = QPoint(hotSpot.x, hotSpot.y);
  drag.origin = QPoint();
  return true;
}

BOOL CImageList::DragEnter(CWnd* lockWindow, CPoint point) {
  if (!drag.window) return false;
  CRect r;
  // Points count from the window's outer corner, not from its client area.
  if (lockWindow) lockWindow->GetWindowRect(&r);
  drag.origin = QPoint(r.left, r.top);
  PlaceDragWindow(point);
  drag.window->show();
  return true;
}

BOOL CImageList::DragMove(CPoint point) {
  if (!drag.window) return false;
  PlaceDragWindow(point);
  return true;
}

BOOL CImageList::DragShowNolock(BOOL show) {
  if (!drag.window) return false;
  drag.window->setVisible(show != 0);
  return true;
}

BOOL CImageList::DragLeave(CWnd*) {
  if (!drag.window) return false;
  drag.window->hide();
  return true;
}

void CImageList::EndDrag() { drag.window.reset(); }

QWidget* CImageList::DragWindowForTesting() { return drag.window.get(); }
