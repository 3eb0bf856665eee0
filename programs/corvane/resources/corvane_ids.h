// Corvane's resource and command numbers: menus, toolbars, dialogs, bitmaps, strings and
// the commands they carry, beside the shell's numbers, with the framework's standard
// numbers where Corvane uses them.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/resources/shell_ids.h"

namespace corvane {

using namespace shell;

// Dialogs and bars of Corvane's own.
constexpr UINT IDD_PLAYLISTBAR = 149;
constexpr UINT IDD_FILE_INFORMATION = 102;
constexpr UINT IDD_CURRENT_TONE = 104;
constexpr UINT IDD_WAVE_PROGRESS = 137;

// Bitmaps.
constexpr UINT IDB_PORT_LAMPS = 148;

// Bars and their controls.
constexpr UINT ID_PLAYLISTBAR = 59425;
constexpr UINT IDC_INFORMATION_TEXT = 1002;
constexpr UINT IDC_TONE_LIST_KIND = 1009;
constexpr UINT IDC_TONE_TEXT = 1010;
constexpr UINT IDC_TONE_UPDATE = 1012;
constexpr UINT IDC_TONE_UPDATE_AUTO = 1014;
constexpr UINT IDC_PLAYLIST = 1021;
constexpr UINT IDC_WAVE_FILE_NAME = 1013;
constexpr UINT IDC_WAVE_PROGRESS = 1029;

// Commands.
constexpr UINT ID_MIDI_CHANNEL = 32782;
constexpr UINT ID_PLAYING_PICTURE = 32796;  // lends its picture to the Play button
constexpr UINT ID_VIEW_PLAYLIST = 32798;
constexpr UINT ID_SAVE_AS_WAVE = 32803;
constexpr UINT ID_DRUM_POWER = 40009;
constexpr UINT ID_FILE_INFORMATION = 40010;
constexpr UINT ID_SOUND_TEST = 40011;
constexpr UINT ID_CURRENT_TONE = 40012;

// The title timer, beside the shell's panel timer.
constexpr UINT kTitleTimer = 1001;  // 1 s

// Registers Corvane's resource table with the framework (idempotent).
void RegisterCorvaneResources();

}  // namespace corvane
