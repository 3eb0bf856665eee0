// Quillon's icon at any size: the build writes the installed icon set from it.
#pragma once
#include <QImage>

namespace quillon {

QImage QuillonIcon(int size);

}  // namespace quillon
