// The volume items of the players' menus: each sets one percentage and shows a check mark
// while the volume equals it.
#pragma once
#include "platform/ui/ui.h"

// The percentage of a volume command, or -1 when the command is not one of them.
int VolumeOfCommand(UINT id);
