// Dialog templates of the dialogs several programs share: the sound test, the open dialog's
// play-list pane and the folder chooser. Registered once, on first use.
#pragma once
#include "platform/ui/ui.h"

constexpr UINT IDD_SOUND_TEST = 103;
constexpr UINT IDD_SELECT_FILE_PANE = 143;
constexpr UINT IDD_DIRECTORY = 20638;

// Sound test controls.
constexpr UINT IDC_TONE_BANK = 1003, IDC_TONE = 1004, IDC_DRUM_BANK = 1005, IDC_DRUM = 1006,
               IDC_DRUM_PLAY = 1008, IDC_KEYBOARD_FRAME = 1084;
// Open dialog pane controls.
constexpr UINT IDC_PANE_LIST = 1016, IDC_OPEN_ALL = 1010, IDC_ADD_TO_LIST = 1014, IDC_ADD_ALL = 1015,
               IDC_REMOVE = 1011, IDC_CLEAR = 1012, IDC_PLAY_LIST = 1013;
// Controls of the file dialogs themselves.
constexpr UINT IDC_FILE_NAME_BOX = 1148, IDC_FILE_TYPE_BOX = 1136, IDC_PATH_BOX = 1152,
               IDC_FOLDER_LIST = 1121, IDC_DRIVE_LIST = 1137;

void RegisterSharedDialogs();
