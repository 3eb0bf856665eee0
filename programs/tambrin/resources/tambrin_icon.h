// Tambrin's icon at any size: the build writes the installed icon set from it.
#pragma once
#include <QImage>

namespace tambrin {

QImage TambrinIcon(int size);

}  // namespace tambrin
