// Tambrin's resource and command numbers: menus, toolbars, dialogs, bitmaps and the
// commands they carry, beside the shell's numbers, with the framework's standard numbers
// where Tambrin uses them.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/resources/shell_ids.h"

namespace tambrin {

using namespace shell;

constexpr UINT IDC_VERSION_TEXT = 1025;
constexpr UINT IDD_SELECT_FILE = 143;

constexpr UINT ID_DRIVER_CONFIGURE = 32797;
constexpr UINT ID_MIDI_MAPPER = 32799;
constexpr UINT ID_MIDI_DEVICE0 = 32800;  // + device number
constexpr UINT kMaxListedDevices = 64;
constexpr UINT ID_PLAYING_PICTURE = 32801;  // lends its picture to the Play button
constexpr UINT ID_AUDIO_PROPERTIES = 40001;
constexpr UINT ID_VOLUME_CONTROL = 40012;

// Position of the device popup in the panel's menu.
constexpr int kDevicePopupPosition = 17;
// Items from this position on are not shown when the menu opens over the panel.
constexpr int kTrayOnlyItems = 13;

void RegisterTambrinResources();

}  // namespace tambrin
