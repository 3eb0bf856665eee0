// Drawing: device contexts over QPainter on a window's picture or on a bitmap, bitmaps as
// QImages, and palettes (which only carry entries: the displays are true colour).
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "platform/ui/ui_internal.h"

using ui_internal::ToQColor;

// ---- bitmaps and palettes ------------------------------------------------------------------
CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

BOOL CBitmap::LoadBitmap(UINT id) {
  QImage image = LoadBitmapResource(id);
  if (image.isNull()) return false;
  image_ = std::make_unique<QImage>(image);
  return true;
}

BOOL CBitmap::CreateBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  image_ = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
  image_->fill(Qt::black);
  return true;
}

void CBitmap::Attach(const QImage& image) {
  image_ = std::make_unique<QImage>(image.convertToFormat(QImage::Format_RGB32));
}

BOOL CBitmap::DeleteObject() {
  const bool had = image_ != nullptr;
  image_.reset();
  return had;
}

bool CBitmap::IsNull() const { return !image_ || image_->isNull(); }

CSize CBitmap::GetSize() const { return image_ ? CSize(image_->width(), image_->height()) : CSize(); }

BOOL CPalette::CreatePalette(const std::vector<PALETTEENTRY>& entries) {
  entries_ = entries;
  return !entries_.empty();
}

BOOL CPalette::DeleteObject() {
  const bool had = !entries_.empty();
  entries_.clear();
  return had;
}

UINT CPalette::GetNearestPaletteIndex(COLORREF color) const {
  UINT best = 0;
  long long bestDistance = -1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const long long dr = entries_[i].peRed - GetRValue(color), dg = entries_[i].peGreen - GetGValue(color),
                    db = entries_[i].peBlue - GetBValue(color);
    const long long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = UINT(i);
  }
  return best;
}

// ---- device contexts -------------------------------------------------------------------------
CDC::CDC() = default;
CDC::~CDC() { Flush(); }

void CDC::SetTarget(QImage* target, const CRect& clip) {
  Flush();
  target_ = target;
  clip_ = clip;
  clipped_ = !clip.IsRectEmpty();
}

void CDC::Flush() { painter_.reset(); }

QImage* CDC::Target() {
  Flush();
  return target_;
}

QPainter* CDC::Painter() {
  if (!target_ || target_->isNull()) return nullptr;
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(target_);
    if (clipped_) painter_->setClipRect(clip_.left, clip_.top, clip_.Width(), clip_.Height());
  }
  return painter_.get();
}

BOOL CDC::CreateCompatibleDC(CDC*) {
  SetTarget(nullptr, CRect());
  return true;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* previous = bitmap_;
  bitmap_ = bitmap;
  SetTarget(bitmap ? bitmap->Image() : nullptr, CRect());
  return previous;
}

CPen* CDC::SelectObject(CPen* pen) {
  CPen* previous = pen_;
  pen_ = pen ? pen : &defaultPen_;
  return previous;
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL) {
  CPalette* previous = palette_;
  palette_ = palette;
  return previous;
}

UINT CDC::RealizePalette() { return 0; }

int CDC::GetDeviceCaps(int index) const {
  // True colour: no palette in the raster capabilities.
  if (index == RASTERCAPS) return 0;
  return 0;
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
  backColor_ = color;
  if (QPainter* p = Painter()) p->fillRect(rect.left, rect.top, rect.Width(), rect.Height(), ToQColor(color));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  FillSolidRect(CRect(x, y, x + cx, y + cy), color);
}

void CDC::Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(r.left, r.top, r.Width() - 1, 1, topLeft);
  FillSolidRect(r.left, r.top, 1, r.Height() - 1, topLeft);
  FillSolidRect(r.right - 1, r.top, 1, r.Height(), bottomRight);
  FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, bottomRight);
}

BOOL CDC::BitBlt(int x, int y, int cx, int cy, CDC* source, int xSrc, int ySrc, DWORD) {
  if (!source) return false;
  QImage* from = source->Target();
  QPainter* p = Painter();
  if (!from || !p || from->isNull()) return false;
  if (from == target_) {
    const QImage copy = from->copy(xSrc, ySrc, cx, cy);
    p->drawImage(x, y, copy);
  } else {
    p->drawImage(QPoint(x, y), *from, QRect(xSrc, ySrc, cx, cy));
  }
  return true;
}

void CDC::MoveTo(int x, int y) { position_ = CPoint(x, y); }

void CDC::LineTo(int x, int y) {
  if (QPainter* p = Painter()) {
    // A line covers its start point, not its end point.
    const int dx = x - position_.x, dy = y - position_.y;
    if (dy == 0 && dx != 0) {
      const int left = dx > 0 ? position_.x : x + 1;
      p->fillRect(left, y, std::abs(dx), pen_->width, ToQColor(pen_->color));
    } else if (dx == 0 && dy != 0) {
      const int top = dy > 0 ? position_.y : y + 1;
      p->fillRect(x, top, pen_->width, std::abs(dy), ToQColor(pen_->color));
    } else if (dx != 0) {
      p->setPen(QPen(ToQColor(pen_->color), pen_->width));
      p->drawLine(position_.x, position_.y, x, y);
    }
  }
  position_ = CPoint(x, y);
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
  if (QPainter* p = Painter()) p->fillRect(x, y, 1, 1, ToQColor(color));
  return color;
}

COLORREF CDC::GetPixel(int x, int y) {
  QImage* image = Target();
  if (!image || !image->valid(x, y)) return COLORREF(-1);
  return ArgbToColorRef(image->pixel(x, y));
}

COLORREF CDC::SetTextColor(COLORREF color) {
  const COLORREF previous = textColor_;
  textColor_ = color;
  return previous;
}

COLORREF CDC::SetBkColor(COLORREF color) {
  const COLORREF previous = backColor_;
  backColor_ = color;
  return previous;
}

int CDC::SetBkMode(int mode) {
  const int previous = backMode_;
  backMode_ = mode;
  return previous;
}

BOOL CDC::TextOut(int x, int y, const std::string& text) {
  QPainter* p = Painter();
  if (!p) return false;
  p->setFont(ui_internal::DialogFont());
  const QString q = QString::fromStdString(text);
  const QFontMetrics m(p->font());
  if (backMode_ == OPAQUE) p->fillRect(x, y, m.horizontalAdvance(q), m.height(), ToQColor(backColor_));
  p->setPen(ToQColor(textColor_));
  p->drawText(x, y + m.ascent(), q);
  return true;
}

int CDC::DrawText(const std::string& text, const CRect& rect, UINT format) {
  QPainter* p = Painter();
  if (!p) return 0;
  p->setFont(ui_internal::DialogFont());
  int flags = 0;
  flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
  if (!(format & DT_SINGLELINE)) flags |= Qt::TextWordWrap;
  const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
  if (backMode_ == OPAQUE) p->fillRect(r, ToQColor(backColor_));
  p->setPen(ToQColor(textColor_));
  p->drawText(r, flags, QString::fromStdString(text));
  return QFontMetrics(p->font()).height();
}

CSize CDC::GetTextExtent(const std::string& text) {
  const QFontMetrics m(ui_internal::DialogFont());
  return CSize(m.horizontalAdvance(QString::fromStdString(text)), m.height());
}

CPaintDC::CPaintDC(CWnd* window) : window_(window) {
  QImage* surface = window ? window->Surface() : nullptr;
  SetTarget(surface, CRect());
}

CPaintDC::~CPaintDC() { Flush(); }

CClientDC::CClientDC(CWnd* window) : window_(window) {
  QImage* surface = window ? window->Surface() : nullptr;
  SetTarget(surface, CRect());
}

CClientDC::~CClientDC() {
  Flush();
  if (window_ && window_->GetSafeHwnd()) window_->PresentSurface();
}
