/*
 * Builds the palette from a bitmap resource's colour table and loads pictures through it. The two
 * loaders and CreateDibPalette fill the object passed in or, for null, make a new one that the
 * caller receives. CPaletteClientDC keeps the frame's palette selected for as long as it lives.
 */
#include "programs/common/palette_bitmaps.h"

#include <QImage>

#include "programs/common/CShellFrame.h"

CPalette* GetFramePalette() {
  auto* frame = dynamic_cast<CShellFrame*>(AfxGetMainWnd());
  return frame && !frame->m_palette.IsNull() ? &frame->m_palette : nullptr;
}

CPalette* CreateDibPalette(const DibHeader& header, const DibColor* table, size_t tableEntries,
                           CPalette* palette) {
  const std::vector<PaletteColor> colours = DibPaletteColors(header, table, tableEntries);
  // Returning here leaves a palette passed in as it was.
  if (colours.empty()) return nullptr;
  std::vector<PALETTEENTRY> entries;
  entries.reserve(colours.size());
  for (const PaletteColor& c : colours) entries.push_back({c.red, c.green, c.blue, c.flags});
  if (!palette) palette = new CPalette;
  // A palette passed in may already hold one, which has to go before the new one is created.
  palette->DeleteObject();
  palette->CreatePalette(entries);
  return palette;
}

CPalette* LoadDisplayPalette(CPalette* palette, UINT bitmapId) {
  CClientDC screen(nullptr);
  // On a display without a palette nothing is loaded and the result is null.
  if (!(screen.GetDeviceCaps(RASTERCAPS) & RC_PALETTE)) return nullptr;
  const QImage picture = LoadBitmapResource(bitmapId);
  const std::vector<DibColor> table = DibColorTableOf(picture);
  return CreateDibPalette(DibHeaderOf(picture), table.data(), table.size(), palette);
}

CBitmap* LoadPaletteBitmap(CPalette* palette, UINT id, CBitmap* bitmap) {
  const QImage image = LoadBitmapResource(id);
  // Checked before the bitmap is emptied, so a failed load leaves the caller's old picture intact.
  if (image.isNull()) return nullptr;
  CClientDC display(nullptr);
  CPalette* previous = display.SelectPalette(palette, true);
  display.RealizePalette();
  // The display's own format: true colour, whatever the resource's depth. Pictures with
  // transparent parts keep them, so that toolbar buttons show the bar's background.
  if (!bitmap) bitmap = new CBitmap;
  bitmap->DeleteObject();
  bitmap->Attach(image);
  if (image.hasAlphaChannel()) *bitmap->Image() = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  display.SelectPalette(previous, true);
  return bitmap;
}

CPaletteClientDC::CPaletteClientDC(CWnd* window) : CClientDC(window) {
  previous_ = SelectPalette(GetFramePalette(), true);
}

// Runs before the base destructor releases the context, so the context goes back with its earlier
// palette.
CPaletteClientDC::~CPaletteClientDC() { SelectPalette(previous_, true); }
