// Ondrel's resource table: the tone dialogs' templates, the add-files dialog's extension,
// the menus, the accelerators and the command prompts. Registered once, before the first window that needs them.
#pragma once

void RegisterOndrelDialogs();
#include <QImage>

namespace ondrel {
// The program's icon at a size.
QImage OndrelIcon(int size);
// The main frame's resources, after the dialogs': bars, pictures, menus, prompts.
void RegisterOndrelFrameResources();
}  // namespace ondrel
