// platform/ui: bitmaps, palettes, pens and the device contexts that draw with COLORREF
// colours into pictures of windows or into memory bitmaps.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/types.h"

class QImage;
class QPainter;

// ---- device contexts -------------------------------------------------------------------------
class CBitmap {
 public:
  CBitmap();
  ~CBitmap();
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;
  BOOL LoadBitmap(UINT id);
  BOOL CreateBitmap(int width, int height);  // zeroed (black) 32-bit pixels
  void Attach(const QImage& image);
  BOOL DeleteObject();
  bool IsNull() const;
  CSize GetSize() const;
  QImage* Image() { return image_.get(); }
  const QImage* Image() const { return image_.get(); }

 private:
  std::unique_ptr<QImage> image_;
};

// A logical palette. Displays on Linux are true colour, so palettes only carry entries.
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
class CPalette {
 public:
  BOOL CreatePalette(const std::vector<PALETTEENTRY>& entries);
  BOOL DeleteObject();
  bool IsNull() const { return entries_.empty(); }
  UINT GetNearestPaletteIndex(COLORREF color) const;
  const std::vector<PALETTEENTRY>& Entries() const { return entries_; }

 private:
  std::vector<PALETTEENTRY> entries_;
};
// RC_PALETTE in the display's raster capabilities: never on Linux.
constexpr int RASTERCAPS = 38, RC_PALETTE = 0x0100;

class CPen {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) : style(style), width(width), color(color) {}
  int style = 0, width = 1;
  COLORREF color = 0;
};
constexpr int PS_SOLID = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr UINT DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_SINGLELINE = 0x20;

class CWnd;

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  // A memory context: draws into the bitmap selected into it.
  BOOL CreateCompatibleDC(CDC* reference);
  CBitmap* SelectObject(CBitmap* bitmap);
  CPen* SelectObject(CPen* pen);
  CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
  UINT RealizePalette();
  int GetDeviceCaps(int index) const;

  void FillSolidRect(const CRect& rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight);
  BOOL BitBlt(int x, int y, int cx, int cy, CDC* source, int xSrc, int ySrc, DWORD rop = SRCCOPY);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  COLORREF SetPixel(int x, int y, COLORREF color);
  COLORREF GetPixel(int x, int y);
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  int SetBkMode(int mode);
  BOOL TextOut(int x, int y, const std::string& text);
  int DrawText(const std::string& text, const CRect& rect, UINT format);
  CSize GetTextExtent(const std::string& text);
  // The image drawn on (null without a target); drawing so far is flushed into it.
  QImage* Target();
  QPainter* Painter();  // begins painting on the target when needed

 protected:
  void SetTarget(QImage* target, const CRect& clip);
  void Flush();

 private:
  QImage* target_ = nullptr;
  std::unique_ptr<QPainter> painter_;
  CRect clip_;
  bool clipped_ = false;
  CBitmap* bitmap_ = nullptr;
  CPen defaultPen_;
  CPen* pen_ = &defaultPen_;
  CPalette* palette_ = nullptr;
  CPoint position_;
  COLORREF textColor_ = 0, backColor_ = RGB(255, 255, 255);
  int backMode_ = OPAQUE;
};

// Drawing in WM_PAINT: into the window's picture, limited to the part to repaint.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;

 private:
  CWnd* window_;
};

// Drawing outside WM_PAINT: into the window's picture, shown when the context goes away.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC() override;

 private:
  CWnd* window_;
};
