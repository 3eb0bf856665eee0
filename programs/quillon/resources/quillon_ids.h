// Quillon's resource, control and command numbers.
#pragma once

namespace quillon {

// Menus, accelerators, bitmaps, dialogs.
constexpr unsigned IDR_MAIN = 134, IDR_PANEL_MENU = 133;
// The panel template names two of these bitmaps by number in its texts, "#109" and "#146", so a
// change here has to be made there too.
constexpr unsigned IDB_TOOLBAR = 136, IDB_METER_AREA = 109, IDB_VOLUME_MARK = 146;
// 136 is also IDB_TOOLBAR. That works because the resource table keeps dialogs and bitmaps in
// separate maps.
constexpr unsigned IDD_PANEL = 131, IDD_VERSION = 137, IDD_CHANNELS = 141, IDD_SOUND_TEST = 111,
                   IDD_TONES = 112, IDD_FILE_INFO = 110, IDD_OPEN_CHILD = 143, IDD_PAGE_GENERAL = 138,
                   IDD_PAGE_OUTPUT = 139, IDD_PAGE_SYNTH = 140, IDD_PAGE_ENVIRONMENT = 136;

// Commands.
constexpr unsigned ID_OPEN = 501, ID_PREVIOUS = 503, ID_REWIND = 504, ID_PLAY = 505, ID_PAUSE = 506,
                   ID_STOP = 507, ID_FORWARD = 508, ID_NEXT = 509, ID_ABOUT = 511;
// The volume commands don't follow the order of their percentages: 50% is 40002 and 200% is 40003.
// Map each one by name, not by arithmetic or range.
constexpr unsigned ID_EXIT = 102, ID_SETTINGS = 104, ID_CHANNELS = 32782, ID_REPEAT = 32783,
                   ID_RANDOM = 32784, ID_ADDONS = 32785, ID_INTRO = 32786, ID_VOLUME_50 = 40002,
                   ID_VOLUME_200 = 40003, ID_VOLUME_100 = 40004, ID_VOLUME_75 = 40005, ID_VOLUME_25 = 40006,
                   ID_REVERB = 40007, ID_CHORUS = 40008, ID_DRUM_POWER = 40009, ID_FILE_INFO = 40010,
                   ID_SOUND_TEST = 40011, ID_TONES = 40012, ID_HELP = 57667;

// Panel controls.
constexpr unsigned IDC_VOLUME = 1000, IDC_VOLUME_TEXT = 1001, IDC_METERS = 1024, IDC_POSITION = 1019,
                   IDC_VOLUME_MARK = 1030;
// Version dialog.
constexpr unsigned IDC_VERSION_FULL = 1024, IDC_VERSION_SHORT = 1025;
// Channel dialog: drum boxes 101-116, mute boxes 117-132.
constexpr unsigned IDC_DRUM_FIRST = 101, IDC_MUTE_FIRST = 117;
// Sound test.
constexpr unsigned IDC_TONE_BANK = 1003, IDC_TONE = 1004, IDC_DRUM_BANK = 1005, IDC_DRUM = 1006,
                   IDC_TONE_NOTE = 1007, IDC_DRUM_NOTE = 1008, IDC_TONE_72 = 1009, IDC_TONE_60_LONG = 1010,
                   IDC_TONE_72_LONG = 1011;
// Current tones and file information.
constexpr unsigned IDC_TONES_TEXT = 1002, IDC_TONES_REFRESH = 1012, IDC_FILE_TEXT = 1002;
// Open dialog's child template, and the open dialog's own name box and type box.
constexpr unsigned IDC_OPEN_ALL = 1010, IDC_OPEN_NAME_BOX = 1148, IDC_OPEN_TYPE_BOX = 1136;
// Settings pages.
constexpr unsigned IDC_CFG_FILE = 101, IDC_CFG_BROWSE = 102, IDC_FREE_INST = 103, IDC_SHEET_VOLUME = 104;
// Control numbers need to be unique only within one dialog; 102 is a browse button, a fragment box
// and a control rate box on three different pages.
constexpr unsigned IDC_RATE = 101, IDC_FRAGMENTS = 102, IDC_MONO = 104, IDC_STEREO = 105, IDC_16BIT = 106,
                   IDC_8BIT = 107, IDC_OUT_FILE = 108, IDC_OUT_BROWSE = 109, IDC_OUT_MODE = 1013;
// 104 is the mono button on the output page and the pan box here, so look a control up through its
// own page's window.
constexpr unsigned IDC_CTRL_PSEC = 102, IDC_FAST_DECAY = 103, IDC_PROMPT_PAN = 104, IDC_VOICES = 105,
                   IDC_PRE_RESAMPLE = 107;
constexpr unsigned IDC_SAVE_MOVEMENT = 1009, IDC_HIGH_PRIORITY = 1012;

// Timer ids count per window, so one number can serve both as long as the two timers belong to
// different windows.
constexpr unsigned kMainTimer = 1000, kSoundTestTimer = 1000;

}  // namespace quillon
