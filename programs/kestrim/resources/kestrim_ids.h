// Kestrim's resource and command numbers.
#pragma once
#include "platform/ui/types.h"

namespace kestrim {

static_assert(ID_APP_ABOUT == 57664 && ID_HELP_FINDER == 57667 && ID_FILE_SAVE == 57603 &&
              ID_VIEW_TOOLBAR == 59392);

// The frame's menu, tool bar, accelerators, icon and title string, and the main picture
// whose colours make the frame palette.
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDB_TOOLBAR = 128;
constexpr UINT IDB_TAB_IMAGES = 132;
constexpr UINT IDB_ABOUT = 142;
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDR_WAVE_MENU = 103;
constexpr UINT IDD_WAVE_BAR = 134;

// About box lines.
constexpr UINT IDC_ABOUT_ENGINE = 1024;
constexpr UINT IDC_ABOUT_VERSION = 1095;

// The wave dialog bar's controls.
constexpr UINT IDC_Y_SLIDER = 1010, IDC_X_SLIDER = 1011, IDC_LOOP_START = 1012, IDC_LOOP_END = 1013,
               IDC_ONE_VALUE = 1059, IDC_ONE_TO_ONE = 1060, IDC_SECONDS = 1065, IDC_X_FIRST = 1077,
               IDC_X_LAST = 1078, IDC_Y_FIRST = 1079, IDC_Y_LAST = 1080, IDC_X_LESS = 1081, IDC_X_MORE = 1082,
               IDC_Y_LESS = 1083, IDC_Y_MORE = 1084;
// The backdrop and the unnamed labels of the bar.
constexpr UINT IDC_UNNAMED = 0xFFFF;

// Frame, bars and panes.
// The tool bar and status bar items are the framework's ID_VIEW_TOOLBAR and ID_VIEW_STATUS_BAR.
constexpr UINT ID_VIEW_WAVE_BAR = 32797;
constexpr UINT IDW_WAVE_BAR = 0xE820;
constexpr UINT IDW_UPPER_TABS = 0xE900, IDW_LOWER_TABS = 0xE910, IDW_TAB_SPLITTER = 0xE901;
constexpr UINT ID_INDICATOR_KANA = 59142, ID_INDICATOR_CAPS = 59137, ID_INDICATOR_NUM = 59138,
               ID_INDICATOR_SCRL = 59139;

// Application: the framework's ID_APP_ABOUT, ID_APP_EXIT, ID_HELP_FINDER and ID_FILE_MRU_FILE1.

// Document (the document's own enumeration names them too; saving is the framework's
// ID_FILE_SAVE and ID_FILE_SAVE_AS).
constexpr UINT ID_SETTINGS = 32781, ID_CONVERT = 32782, ID_LOOP_DISPLAY = 32783, ID_ENVELOPE_DISPLAY = 32795,
               ID_TONE_PREVIEW = 32816, ID_RATE_44100 = 32817, ID_RATE_48000 = 32818, ID_RATE_192000 = 32819,
               ID_OVERSAMPLING = 32820, ID_FINE_INTERPOLATION = 32822, ID_EDIT_UNDO = 57643;

// Edit commands of the wave view and the tree.
constexpr UINT ID_EDIT_CLEAR = 57632, ID_EDIT_COPY = 57634, ID_EDIT_CUT = 57635, ID_EDIT_PASTE = 57637,
               ID_ZOOM_SELECTION = 32814;

// The tree's commands.
constexpr UINT ID_PROPERTIES = 32785, ID_LOOP_CORRECTION = 32786, ID_BASE_FREQUENCY = 32787,
               ID_SWITCH_FREQUENCY = 32799, ID_ENVELOPE_CORRECTION = 32801, ID_TREMOLO_CORRECTION = 32806,
               ID_VIBRATO_CORRECTION = 32807, ID_IMPORT_WAVE = 32803, ID_EXPORT_WAVE = 32804, ID_PLAY = 32796,
               ID_TREE_REFRESH = 32812;

// Timers: the auto-repeat button's and the drag's auto-scroll.
constexpr UINT kRepeatTimer = 1000, kDragTimer = 1100;

}  // namespace kestrim
