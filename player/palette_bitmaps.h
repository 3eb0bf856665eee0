// The frame palette and the bitmaps loaded through it. Displays here are true colour: the
// palette stays empty and bitmaps load as they are. User-interface thread.
#pragma once
#include <memory>

#include "platform/ui/ui.h"

// The palette of the panel picture when the display is palette-based; else null and the
// palette object is left as it was.
CPalette* LoadDisplayPalette(CPalette* palette);
// The bitmap resource as a display bitmap, realised through the palette when there is one.
// With a bitmap object given, the new bitmap replaces its previous one. Null when the
// resource is missing.
CBitmap* LoadPaletteBitmap(CPalette* palette, UINT id, CBitmap* bitmap);
