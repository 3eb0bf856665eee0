// Corvane's icon, drawn at any size: the window and the tray take it from the resources;
// the build writes the installed icon set from it.
#pragma once
#include <QImage>

namespace corvane {

QImage CorvaneIcon(int size);

}  // namespace corvane
