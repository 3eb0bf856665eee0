// Drawing: device contexts over QPainter on a window's picture or on a bitmap, bitmaps as
// QImages, and palettes (which only carry entries: the displays are true colour).
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cstring>

#include "platform/ui/ui_internal.h"

using ui_internal::ToQColor;

// ---- bitmaps and palettes ------------------------------------------------------------------
CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

// A missing resource returns false and leaves the picture already held in place; only a successful
// load replaces it.
BOOL CBitmap::LoadBitmap(UINT id) {
  QImage image = LoadBitmapResource(id);
  if (image.isNull()) return false;
  image_ = std::make_unique<QImage>(image);
  return true;
}

BOOL CBitmap::CreateBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  image_ = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
  // QImage leaves the pixels of a new image uninitialised, so they are filled before anything can
  // read them.
  image_->fill(Qt::black);
  return true;
}

// The copy is held as 32-bit RGB, which drops any alpha and gives PatBlt a format it can work on
// without converting.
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

// An empty list still replaces the old entries; the false result only tells that the palette now
// holds nothing.
BOOL CPalette::CreatePalette(const std::vector<PALETTEENTRY>& entries) {
  entries_ = entries;
  return !entries_.empty();
}

BOOL CPalette::DeleteObject() {
  const bool had = !entries_.empty();
  entries_.clear();
  return had;
}

// The nearest entry has the smallest sum of squared channel differences. Only a strictly smaller
// distance replaces the best, so the lower index wins a tie: for red 10, entries with red 0 and
// red 20 (other channels equal) both give 100, and the first is returned. An empty palette gives
// 0, the same as a match on entry 0.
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

// ---- fonts and brushes -------------------------------------------------------------------------
struct HFONT__ {
  QFont font;
  LOGFONT log;
  // Leads from a handle back to its CFont for FromHandle. The owner's font_ holds this struct, so
  // a handle is valid only until that font is deleted or created again.
  CFont* owner;
};

struct HBRUSH__ {
  COLORREF color;
  CBrush* owner;
};

CFont::CFont() = default;
CFont::~CFont() = default;

BOOL CFont::CreateFontIndirect(const LOGFONT* logFont) {
  if (!logFont) return false;
  // The face name may fill its array with no terminating zero, so the array size bounds the
  // length.
  QFont font(
      QString::fromUtf8(logFont->lfFaceName, int(strnlen(logFont->lfFaceName, sizeof logFont->lfFaceName))));
  // A cell height is taken as the character height: the programs give character heights.
  const int pixels = std::abs(int(logFont->lfHeight));
  // The sign of the height is dropped, so -16 and 16 both give 16 pixels; 0 falls back to 12.
  font.setPixelSize(pixels > 0 ? pixels : 12);
  // Weight 0 means no preference and keeps QFont's default; other positive values are held within
  // the range 1 to 1000 that QFont takes.
  if (logFont->lfWeight > 0) font.setWeight(QFont::Weight(std::clamp(int(logFont->lfWeight), 1, 1000)));
  font.setItalic(logFont->lfItalic != 0);
  font.setUnderline(logFont->lfUnderline != 0);
  font.setStrikeOut(logFont->lfStrikeOut != 0);
  font_ = std::make_unique<HFONT__>(HFONT__{font, *logFont, this});
  return true;
}

BOOL CFont::CreatePointFont(int pointSize, const char* faceName) {
  LOGFONT log;
  // The size is in tenths of a point and is converted at 96 pixels per inch; 360 is half the
  // divisor and rounds to nearest. 120 gives 11880 / 720 = 16 pixels, 80 gives 8040 / 720 = 11.
  // The minimum of 1 keeps a tiny size from becoming 0, which CreateFontIndirect would turn into
  // 12.
  log.lfHeight = -std::max(1, (pointSize * 96 + 360) / 720);
  if (faceName) std::strncpy(log.lfFaceName, faceName, sizeof log.lfFaceName - 1);
  return CreateFontIndirect(&log);
}

BOOL CFont::DeleteObject() {
  const bool had = font_ != nullptr;
  font_.reset();
  return had;
}

int CFont::GetLogFont(LOGFONT* logFont) const {
  if (!font_ || !logFont) return 0;
  *logFont = font_->log;
  return int(sizeof(LOGFONT));
}

CFont::operator HFONT() const { return font_.get(); }
CFont* CFont::FromHandle(HFONT font) { return font ? font->owner : nullptr; }
const QFont* CFont::Font() const { return font_ ? &font_->font : nullptr; }

// Built on the first call and never deleted, so the pointer stays good for the life of the
// process. The dialog font is read only that once.
CFont* DefaultGuiFont() {
  static CFont* font = [] {
    auto* f = new CFont;
    const QFont dialog = ui_internal::DialogFont();
    LOGFONT log;
    // pixelSize() is -1 for a font that was set in points, hence the fallback.
    log.lfHeight = -(dialog.pixelSize() > 0 ? dialog.pixelSize() : 12);
    std::strncpy(log.lfFaceName, dialog.family().toUtf8().constData(), sizeof log.lfFaceName - 1);
    f->CreateFontIndirect(&log);
    return f;
  }();
  return font;
}

CBrush::CBrush() = default;
CBrush::CBrush(COLORREF color) { CreateSolidBrush(color); }
CBrush::~CBrush() = default;

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  brush_ = std::make_unique<HBRUSH__>(HBRUSH__{color, this});
  return true;
}

BOOL CBrush::DeleteObject() {
  const bool had = brush_ != nullptr;
  brush_.reset();
  return had;
}

CBrush::operator HBRUSH() const { return brush_.get(); }
CBrush* CBrush::FromHandle(HBRUSH brush) { return brush ? brush->owner : nullptr; }
COLORREF CBrush::Color() const { return brush_ ? brush_->color : RGB(255, 255, 255); }

// ---- device contexts -------------------------------------------------------------------------
CDC::CDC() = default;
CDC::~CDC() { Flush(); }

// The painter is bound to the old image, so it ends before the target changes. An empty clip means
// no clipping at all, not that nothing is drawn. The image stays the caller's and must outlive its
// use here.
void CDC::SetTarget(QImage* target, const CRect& clip) {
  Flush();
  target_ = target;
  clip_ = clip;
  clipped_ = !clip.IsRectEmpty();
}

// Ends the painter; the next call of Painter() makes a new one and applies clip and origin again.
// Pen and font set on the old painter are lost, which is why each drawing method sets those it
// needs.
void CDC::Flush() { painter_.reset(); }

// For code that touches the pixels directly: painting on the image has ended before the pointer is
// handed out. A QPainter obtained earlier is invalid after this call.
QImage* CDC::Target() {
  Flush();
  return target_;
}

// Made on first use and kept for the following calls. Null means there is no image to draw on,
// which callers must check.
QPainter* CDC::Painter() {
  if (!target_ || target_->isNull()) return nullptr;
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(target_);
    // The clip is in device pixels, so it is set before the origin moves the drawing.
    if (clipped_) painter_->setClipRect(clip_.left, clip_.top, clip_.Width(), clip_.Height());
    painter_->translate(origin_.x, origin_.y);
  }
  return painter_.get();
}

CPoint CDC::SetViewportOrg(int x, int y) {
  const CPoint previous = origin_;
  origin_ = CPoint(x, y);
  if (painter_) {
    // The new origin replaces the old one instead of adding to it: 10 and then 5 gives 5, not 15.
    painter_->resetTransform();
    painter_->translate(x, y);
  }
  return previous;
}

CFont* CDC::SelectObject(CFont* font) {
  CFont* previous = font_;
  font_ = font;
  // The first selection returns the default font, so a caller can save the result and select it
  // back without a null check.
  return previous ? previous : DefaultGuiFont();
}

CBrush* CDC::SelectObject(CBrush* brush) {
  CBrush* previous = brush_;
  brush_ = brush;
  return previous;
}

QFont CDC::CurrentFont() const {
  // Also covers a selected font whose DeleteObject has been called: it has no QFont any more, and
  // the dialog font steps in.
  if (font_ && font_->Font()) return *font_->Font();
  return ui_internal::DialogFont();
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* metrics) {
  if (!metrics) return false;
  const QFont font = CurrentFont();
  const QFontMetrics m(font);
  metrics->tmHeight = m.height();
  metrics->tmAscent = m.ascent();
  metrics->tmDescent = m.descent();
  // The part of the line height beyond the character size: a 16-pixel font 19 pixels high has 3. A
  // font sized in points has no pixel size to compare with and reports 0.
  metrics->tmInternalLeading = font.pixelSize() > 0 ? std::max(0, m.height() - font.pixelSize()) : 0;
  metrics->tmExternalLeading = m.leading();
  metrics->tmAveCharWidth = m.averageCharWidth();
  metrics->tmMaxCharWidth = m.maxWidth();
  metrics->tmWeight = font.weight();
  return true;
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
  QImage* image = Target();
  if (!image || image->isNull()) return false;
  // A negative extent reaches back from the start: x 10 with width -4 becomes x 6 with width 4.
  if (width < 0) x += width, width = -width;
  if (height < 0) y += height, height = -height;
  // No painter is involved here, so origin and clip are applied by hand. The intersection with the
  // image also keeps the loops below within its scan lines.
  QRect area = QRect(x + origin_.x, y + origin_.y, width, height) & image->rect();
  if (clipped_) area &= QRect(clip_.left, clip_.top, clip_.Width(), clip_.Height());
  const uint32_t brush = ColorRefToArgb(brush_ ? brush_->Color() : RGB(255, 255, 255));
  // The loop treats each pixel as one 32-bit value, so other formats are converted first.
  if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32)
    *image = image->convertToFormat(QImage::Format_RGB32);
  for (int row = area.top(); row <= area.bottom(); ++row) {
    auto* line = reinterpret_cast<uint32_t*>(image->scanLine(row));
    for (int column = area.left(); column <= area.right(); ++column) {
      uint32_t& px = line[column];
      switch (rop) {
        case PATINVERT:
          // Only the colour bits are inverted and alpha is forced to opaque. With a white brush
          // 00FF00 becomes FF00FF, and a second pass restores it.
          px = 0xFF000000u | ((px ^ brush) & 0x00FFFFFFu);
          break;
        case DSTINVERT:
          px = 0xFF000000u | (~px & 0x00FFFFFFu);
          break;
        case PATCOPY:
          px = brush;
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

BOOL CDC::Polyline(const POINT* points, int count) {
  QPainter* p = Painter();
  if (!p || !points || count < 2) return false;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  p->setPen(QPen(ToQColor(pen_->color), pen_->width));
  p->drawPolyline(polygon);
  MoveTo(points[count - 1].x, points[count - 1].y);
  return true;
}

BOOL CDC::CreateCompatibleDC(CDC*) {
  SetTarget(nullptr, CRect());
  return true;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* previous = bitmap_;
  bitmap_ = bitmap;
  // The image pointer is taken now: a bitmap that is loaded, created, attached or deleted
  // afterwards has to be selected again before drawing.
  SetTarget(bitmap ? bitmap->Image() : nullptr, CRect());
  return previous;
}

CPen* CDC::SelectObject(CPen* pen) {
  CPen* previous = pen_;
  // Line drawing uses pen_ without a null check, so a null pen selects the default one.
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
  // The fill colour stays behind as the background colour, even without a target, and later opaque
  // text is drawn on it.
  backColor_ = color;
  if (QPainter* p = Painter()) p->fillRect(rect.left, rect.top, rect.Width(), rect.Height(), ToQColor(color));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  FillSolidRect(CRect(x, y, x + cx, y + cy), color);
}

void CDC::Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight) {
  // The top and left edges stop one pixel short, so the top right and bottom left corners take the
  // second colour. For a rectangle 10 wide at 0, the top edge covers 0 to 8 and the right edge is
  // column 9.
  FillSolidRect(r.left, r.top, r.Width() - 1, 1, topLeft);
  FillSolidRect(r.left, r.top, 1, r.Height() - 1, topLeft);
  FillSolidRect(r.right - 1, r.top, 1, r.Height(), bottomRight);
  FillSolidRect(r.left, r.bottom - 1, r.Width(), 1, bottomRight);
}

BOOL CDC::BitBlt(int x, int y, int cx, int cy, CDC* source, int xSrc, int ySrc, DWORD) {
  if (!source) return false;
  // The source's painter ends first, so its drawing is in the image. This must come before
  // Painter(): when source is this same context, Target() would destroy the painter just obtained.
  QImage* from = source->Target();
  QPainter* p = Painter();
  if (!from || !p || from->isNull()) return false;
  if (from == target_) {
    // Within one image the source area is copied out first, so overlapping areas do not read
    // pixels already overwritten.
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
      // Leftwards from 10 to 4 the fill starts at 5 and is 6 wide: pixel 10 is covered, pixel 4 is
      // not.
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
  // The position moves even when there is nothing to draw on, so a chain of lines stays connected.
  position_ = CPoint(x, y);
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
  if (QPainter* p = Painter()) p->fillRect(x, y, 1, 1, ToQColor(color));
  return color;
}

COLORREF CDC::GetPixel(int x, int y) {
  QImage* image = Target();
  // The image is read without the painter's translation, so the origin is added here. A point
  // outside the image, or no image, gives COLORREF(-1).
  x += origin_.x, y += origin_.y;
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
  p->setFont(CurrentFont());
  const QString q = QString::fromStdString(text);
  const QFontMetrics m(p->font());
  if (backMode_ == OPAQUE) p->fillRect(x, y, m.horizontalAdvance(q), m.height(), ToQColor(backColor_));
  p->setPen(ToQColor(textColor_));
  // y is the top of the text while Qt expects the baseline: with an ascent of 12, y 20 draws at
  // 32.
  p->drawText(x, y + m.ascent(), q);
  return true;
}

int CDC::DrawText(const std::string& text, const CRect& rect, UINT format) {
  QPainter* p = Painter();
  if (!p) return 0;
  p->setFont(CurrentFont());
  int flags = 0;
  // Centring wins when both DT_CENTER and DT_RIGHT are given.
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
  // Measures with the font alone, so it works before a target is set.
  const QFontMetrics m(CurrentFont());
  return CSize(m.horizontalAdvance(QString::fromStdString(text)), m.height());
}

// Without a window or a surface the context has no target, and drawing calls do nothing.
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
  // Painting must end before the surface is presented.
  Flush();
  // The window may have lost its handle while this context existed; then there is nothing to
  // present to. The CWnd object itself must still exist.
  if (window_ && window_->GetSafeHwnd()) window_->PresentSurface();
}
