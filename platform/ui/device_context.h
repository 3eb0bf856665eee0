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
constexpr DWORD SRCCOPY = 0x00CC0020, PATCOPY = 0x00F00021, PATINVERT = 0x005A0049, DSTINVERT = 0x00550009;

// ---- fonts and brushes -----------------------------------------------------------------------
struct HFONT__;
using HFONT = HFONT__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

constexpr int FW_NORMAL = 400, FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128;
struct LOGFONT {
  LONG lfHeight = 0;  // negative: the character height in pixels; positive: the cell height
  LONG lfWidth = 0;
  LONG lfEscapement = 0, lfOrientation = 0;
  LONG lfWeight = FW_NORMAL;
  BYTE lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0;
  BYTE lfCharSet = DEFAULT_CHARSET;
  BYTE lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};

struct TEXTMETRIC {
  LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth,
      tmWeight;
};

class QFont;
class CFont {
 public:
  CFont();
  ~CFont();
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;
  BOOL CreateFontIndirect(const LOGFONT* logFont);
  // Size in tenths of a point at 96 dots per inch.
  BOOL CreatePointFont(int pointSize, const char* faceName);
  BOOL DeleteObject();
  int GetLogFont(LOGFONT* logFont) const;  // bytes filled, 0 without a font
  operator HFONT() const;
  HFONT GetSafeHandle() const { return *this; }
  // The font object of a handle (null for none); handles of the framework's own fonts too.
  static CFont* FromHandle(HFONT font);
  const QFont* Font() const;

 private:
  std::unique_ptr<HFONT__> font_;
};
// The font windows have until one is set: the framework's dialog font.
CFont* DefaultGuiFont();

class CBrush {
 public:
  CBrush();
  explicit CBrush(COLORREF color);
  ~CBrush();
  CBrush(const CBrush&) = delete;
  CBrush& operator=(const CBrush&) = delete;
  BOOL CreateSolidBrush(COLORREF color);
  BOOL DeleteObject();
  operator HBRUSH() const;
  HBRUSH GetSafeHandle() const { return *this; }
  static CBrush* FromHandle(HBRUSH brush);
  COLORREF Color() const;

 private:
  std::unique_ptr<HBRUSH__> brush_;
};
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
  CFont* SelectObject(CFont* font);
  CBrush* SelectObject(CBrush* brush);
  BOOL GetTextMetrics(TEXTMETRIC* metrics);
  // Where logical 0,0 lies on the device: drawing is shifted by it (a scroll view's origin).
  CPoint SetViewportOrg(int x, int y);
  CPoint GetViewportOrg() const { return origin_; }
  // With PATINVERT the rectangle's pixels are XORed with the brush's colour (so the same call
  // twice leaves the picture as it was); DSTINVERT inverts them; PATCOPY fills with the brush.
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop);
  BOOL Polyline(const POINT* points, int count);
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
  COLORREF GetTextColor() const { return textColor_; }
  COLORREF GetBkColor() const { return backColor_; }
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
  QFont CurrentFont() const;
  void Flush();

 private:
  QImage* target_ = nullptr;
  std::unique_ptr<QPainter> painter_;
  CRect clip_;
  bool clipped_ = false;
  CBitmap* bitmap_ = nullptr;
  CPen defaultPen_;
  CPen* pen_ = &defaultPen_;
  CFont* font_ = nullptr;
  CBrush* brush_ = nullptr;
  CPoint origin_;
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
