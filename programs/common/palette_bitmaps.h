// The frame palette and the bitmaps loaded through it, so that pictures keep their colours
// on displays that work through a palette. On true-colour displays the palette stays empty,
// every palette step does nothing and the bitmaps load as they are. User-interface thread.
#pragma once
#include <cstddef>

#include "platform/ui/ui.h"
#include "programs/common/dib_palette.h"

// The main frame's palette; null while it is empty (true-colour displays) or there is no
// main frame.
CPalette* GetFramePalette();

// On a palette display: the palette of the colour table of bitmap `bitmapId` (the program's
// main picture: the player's panel, the editor's own), built into the object, which is
// returned. Else null, and the object is left as it was.
CPalette* LoadDisplayPalette(CPalette* palette, UINT bitmapId);

// A logical palette with one entry per colour of the table (red, green, blue, flags 0).
// With a palette object it replaces the object's previous palette and the object is
// returned; without one the caller owns the new palette. Null when the header implies no
// colours.
CPalette* CreateDibPalette(const DibHeader& header, const DibColor* table, size_t tableEntries,
                           CPalette* palette);

// The bitmap resource as a display bitmap, realised through the palette when there is
// one. With a bitmap object the new bitmap replaces its previous one and the object is
// returned; without one the caller owns the new bitmap. Null when the resource is missing.
CBitmap* LoadPaletteBitmap(CPalette* palette, UINT id, CBitmap* bitmap);

// A client context of a window with the frame palette selected in the background; the
// palette it had is selected back when the context goes away.
class CPaletteClientDC : public CClientDC {
 public:
  explicit CPaletteClientDC(CWnd* window);
  ~CPaletteClientDC() override;

 private:
  CPalette* previous_;
};
