// Kestrim's resource table: menus, accelerators, strings, the tool bar, the dialog
// templates, and the bitmaps and icon drawn in code.
#pragma once
#include <QImage>

// Registers the table once; later calls do nothing.
void RegisterKestrimResources();

namespace kestrim {
// The program's icon at a size, for the window and the desktop's icon set.
QImage KestrimIcon(int size);
}  // namespace kestrim
