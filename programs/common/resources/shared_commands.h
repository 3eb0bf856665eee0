// Command numbers that the players' menus and toolbars carry alike: the rewind and forward
// buttons of the main toolbar and the volume items of the menus.
#pragma once
#include "platform/ui/ui.h"

constexpr UINT ID_REWIND = 32775;
constexpr UINT ID_FORWARD = 32779;
constexpr UINT ID_VOLUME_50 = 40002;
constexpr UINT ID_VOLUME_200 = 40003;
constexpr UINT ID_VOLUME_100 = 40004;
constexpr UINT ID_VOLUME_75 = 40005;
constexpr UINT ID_VOLUME_25 = 40006;
