// The tab control over QTabBar: the tabs along the top of a window whose remaining area holds
// the pages, and the image list the tabs take their pictures from.
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTabBar>
#include <cstring>

#include "platform/ui/splitter.h"
#include "platform/ui/ui_internal.h"

namespace {

// The frame drawn around the page area, inside the control's rectangle.
constexpr int kBorder = 2;

}  // namespace

// ---- image list ---------------------------------------------------------------------------------
CImageList::CImageList() = default;
CImageList::~CImageList() = default;
int CImageList::GetImageCount() const { return int(images_.size()); }

BOOL CImageList::Create(UINT bitmapId, int cx, int, COLORREF mask) {
  // The old images go first, so they are lost even when the new bitmap can't be loaded.
  DeleteImageList();
  CBitmap bitmap;
  if (cx <= 0 || !bitmap.LoadBitmap(bitmapId)) return false;
  // A fixed 32-bit format lets the loop below read each pixel as a QRgb.
  const QImage strip = bitmap.Image()->convertToFormat(QImage::Format_ARGB32);
  const QRgb transparent = ColorRefToArgb(mask);
  // Only full widths are cut: a strip of 100 pixels with cx 16 gives 6 images, and the last 4
  // pixels are dropped.
  for (int x = 0; x + cx <= strip.width(); x += cx) {
    QImage image = strip.copy(x, 0, cx, strip.height());
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      // The pixel's alpha is forced to opaque for the comparison, so only its colour decides. A
      // match becomes 0, fully transparent.
      for (int i = 0; i < image.width(); ++i)
        if ((line[i] | 0xFF000000u) == transparent) line[i] = 0;
    }
    images_.push_back(image);
  }
  static char marker;
  // The address only serves as a non-null value. Lists created this way share it, so it can't tell
  // one from another.
  m_hImageList = reinterpret_cast<HWND>(&marker);
  cx_ = cx;
  cy_ = strip.height();
  return !images_.empty();
}

// The answer tells whether the list had been created, not whether it held images.
BOOL CImageList::DeleteImageList() {
  const bool had = m_hImageList != nullptr;
  images_.clear();
  m_hImageList = nullptr;
  return had;
}

// The pointer reaches into the vector and is good only until images are added or removed. Index
// -1, used for "no picture", falls out of range and gives null.
const QImage* CImageList::Image(int index) const {
  return index >= 0 && index < int(images_.size()) ? &images_[size_t(index)] : nullptr;
}

// ---- tab control ---------------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CTabCtrl, CWnd)

BOOL CTabCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "SysTabControl32", nullptr, style | WS_CHILD, rect, parent, id);
}

LRESULT CTabCtrl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // The bar exists only from this message on, which is why the other methods test bar_ first.
      bar_ = new QTabBar(GetClientWidget());
      bar_->setExpanding(false);
      bar_->setDrawBase(false);
      bar_->show();
      // The handler captures the window's handle, not this, and looks the control up when the
      // signal comes.
      const HWND self = GetSafeHwnd();
      // Only the user's choice notifies: programmatic changes run with the bar's signals blocked.
      QObject::connect(bar_, &QTabBar::currentChanged, bar_, [self](int) {
        if (CWnd* tab = CWnd::FromHandle(self)) {
          NMHDR record;
          SendNotify(tab, TCN_SELCHANGE, &record);
        }
      });
      LayOutBar();
      return 0;
    }
    case WM_SIZE:
      LayOutBar();
      return 0;
    case TCM_ADJUSTRECT:
      AdjustRect(BOOL(wParam), reinterpret_cast<CRect*>(lParam));
      return 0;
    case WM_PAINT: {
      CPaintDC dc(this);
      CRect r;
      GetClientRect(&r);
      // The background is filled first, since the frame is drawn over it.
      dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
      // The raised frame of the page area.
      AdjustRect(false, &r);
      // r is now the display area, and widening it by the border puts the frame just outside the
      // pages. With a client area of 200 x 100 and tabs 20 high, the display area is (2, 22, 198,
      // 98) and the frame (0, 20, 200, 100).
      const CRect frame(r.left - kBorder, r.top - kBorder, r.right + kBorder, r.bottom + kBorder);
      dc.Draw3dRect(frame, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
      return 0;
    }
    default:
      return CWnd::HandleMessage(message, wParam, lParam);
  }
}

void CTabCtrl::LayOutBar() {
  if (!bar_) return;
  CRect r;
  GetClientRect(&r);
  // The height is the bar's size hint, the same value AdjustRect reserves. The two must agree, or
  // pages would overlap the tabs or leave a gap.
  bar_->setGeometry(0, 0, r.Width(), bar_->sizeHint().height());
}

// The list is borrowed: the control keeps the pointer and never deletes it, so it must outlive its
// use here. Existing tabs get new icons at once. These are copies, so later changes to the list
// don't reach them until an icon is set again.
CImageList* CTabCtrl::SetImageList(CImageList* images) {
  CImageList* old = images_;
  images_ = images;
  if (bar_)
    for (int i = 0; i < bar_->count(); ++i) {
      const QImage* image = images_ ? images_->Image(itemImages_[size_t(i)]) : nullptr;
      bar_->setTabIcon(i, image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
    }
  return old;
}

int CTabCtrl::InsertItem(int index, const char* text, int image) {
  TCITEM item;
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  // The cast is harmless because the insertion only reads the text.
  item.pszText = const_cast<char*>(text);
  item.iImage = image;
  return InsertItem(index, &item);
}

int CTabCtrl::InsertItem(int index, const TCITEM* item) {
  if (!bar_ || !item || index < 0) return -1;
  // An index past the end appends; a negative one was refused above.
  index = std::min(index, bar_->count());
  // The bar selects the first tab it is given, which would otherwise reach the parent as a choice
  // by the user.
  const QSignalBlocker quiet(bar_);
  const QString text =
      (item->mask & TCIF_TEXT) && item->pszText ? QString::fromUtf8(item->pszText) : QString();
  bar_->insertTab(index, text);
  // The two vectors run parallel to the bar's tabs, so each insertion or removal must touch all
  // three at the same index. Fields not named in the mask get their defaults, -1 and 0.
  itemImages_.insert(itemImages_.begin() + index, (item->mask & TCIF_IMAGE) ? item->iImage : -1);
  itemParams_.insert(itemParams_.begin() + index, (item->mask & TCIF_PARAM) ? item->lParam : 0);
  if (const QImage* image = images_ ? images_->Image(itemImages_[size_t(index)]) : nullptr)
    bar_->setTabIcon(index, QIcon(QPixmap::fromImage(*image)));
  LayOutBar();
  Invalidate();
  return index;
}

BOOL CTabCtrl::GetItem(int index, TCITEM* item) const {
  if (!bar_ || !item || index < 0 || index >= bar_->count()) return false;
  // Text is copied only into a real buffer with room for at least the terminator; otherwise it is
  // skipped and the call still succeeds.
  if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
    const std::string text = bar_->tabText(index).toStdString();
    // One byte is held back for the terminator, so a cchTextMax of 8 leaves 7 bytes for UTF-8
    // text.
    const size_t n = CutToCharBoundary(text.c_str(), text.size(), size_t(item->cchTextMax - 1));
    std::memcpy(item->pszText, text.data(), n);
    item->pszText[n] = '\0';
  }
  if (item->mask & TCIF_IMAGE) item->iImage = itemImages_[size_t(index)];
  if (item->mask & TCIF_PARAM) item->lParam = itemParams_[size_t(index)];
  return true;
}

BOOL CTabCtrl::SetItem(int index, const TCITEM* item) {
  if (!bar_ || !item || index < 0 || index >= bar_->count()) return false;
  // Null text leaves the caption as it is; an empty string clears it.
  if ((item->mask & TCIF_TEXT) && item->pszText) bar_->setTabText(index, QString::fromUtf8(item->pszText));
  if (item->mask & TCIF_IMAGE) {
    itemImages_[size_t(index)] = item->iImage;
    // An index the list doesn't have removes the icon, though the number is still stored and tried
    // again when another list is set.
    const QImage* image = images_ ? images_->Image(item->iImage) : nullptr;
    bar_->setTabIcon(index, image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
  }
  if (item->mask & TCIF_PARAM) itemParams_[size_t(index)] = item->lParam;
  return true;
}

BOOL CTabCtrl::DeleteItem(int index) {
  if (!bar_ || index < 0 || index >= bar_->count()) return false;
  // Removing the selected tab makes the bar select another. The parent isn't told, so a caller
  // that shows pages has to ask GetCurSel afterwards.
  const QSignalBlocker quiet(bar_);
  bar_->removeTab(index);
  itemImages_.erase(itemImages_.begin() + index);
  itemParams_.erase(itemParams_.begin() + index);
  return true;
}

// Deletes from the front until none is left. It also succeeds before the bar exists, as the count
// is then 0.
BOOL CTabCtrl::DeleteAllItems() {
  while (GetItemCount() > 0) DeleteItem(0);
  return true;
}

int CTabCtrl::GetItemCount() const { return bar_ ? bar_->count() : 0; }

int CTabCtrl::GetCurSel() const { return bar_ ? bar_->currentIndex() : -1; }

int CTabCtrl::SetCurSel(int index) {
  if (!bar_ || index < 0 || index >= bar_->count()) return -1;
  const int old = bar_->currentIndex();
  // Blocks the bar's signal, so a selection made in code doesn't come back to the parent as
  // TCN_SELCHANGE.
  const QSignalBlocker quiet(bar_);
  bar_->setCurrentIndex(index);
  return old;
}

// Works on the caller's rectangle in place. The sign turns the same four steps round, so the two
// directions undo each other: with tabs 20 high, (0, 0, 200, 100) becomes (2, 22, 198, 98) and
// back.
void CTabCtrl::AdjustRect(BOOL larger, CRect* rect) {
  if (!rect) return;
  const int tabs = bar_ ? bar_->sizeHint().height() : 0;
  const int sign = larger ? -1 : 1;
  rect->left += sign * kBorder;
  rect->right -= sign * kBorder;
  rect->top += sign * (tabs + kBorder);
  rect->bottom -= sign * kBorder;
}

BOOL CTabCtrl::GetItemRect(int index, CRect* rect) const {
  if (!bar_ || !rect || index < 0 || index >= bar_->count()) return false;
  // tabRect is relative to the bar, so it is moved into the control's coordinates. QRect's right
  // and bottom are the last pixels inside, while CRect's lie one past them, hence the + 1 below.
  const QRect r = bar_->tabRect(index).translated(bar_->pos());
  *rect = CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
  return true;
}
