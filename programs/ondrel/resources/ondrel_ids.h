// Ondrel's resource, command and control numbers beside those of the shared shell.
#pragma once
#include "platform/ui/ui.h"

namespace ondrel {

constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDR_COMMANDBAR = 129;
constexpr UINT IDR_MIDI_LIST_MENU = 109;
constexpr UINT IDD_PANELBAR = 130;
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_STUDIO_ENVIRONMENT = 20639;
// The output page's 24-bit button, where the player's page has its output file.
constexpr UINT kStudio24Bit = 108;

constexpr UINT IDB_TOOLBAR = 128;
constexpr UINT IDB_COMMANDBAR = 129;
constexpr UINT IDB_TREE_IMAGES = 132;
constexpr UINT IDB_OUTPUT_METER = 133;
constexpr UINT IDB_ABOUT = 142;
constexpr UINT IDB_VOLUME_LABEL = 146;

constexpr UINT IDS_TITLE_PANE = 59143;

// Bars and panes.
constexpr UINT ID_PANELBAR = 59424;
constexpr UINT IDW_SPLITTER = 0xE900;
constexpr UINT IDW_TAB_VIEW = 0xE900;

// The panel bar's controls.
constexpr UINT IDC_VOLUME_SLIDER = 1000;
constexpr UINT IDC_VOLUME_TEXT = 1001;
constexpr UINT IDC_POSITION_TEXT = 1002;
constexpr UINT IDC_LENGTH_TEXT = 1003;
constexpr UINT IDC_FILE_POSITION = 1004;
constexpr UINT IDC_FILE_COUNT = 1005;
constexpr UINT IDC_METER_PICTURE = 1010;
constexpr UINT IDC_SEEK_SLIDER = 1027;

// About box.
constexpr UINT IDC_ABOUT_VERSION = 1032;
constexpr UINT IDC_ABOUT_ENGINE = 1024;

// Commands of the frame and the application.
constexpr UINT ID_SETTINGS = 104;
constexpr UINT ID_ADD_FILES = 32771;
constexpr UINT ID_DELETE_FILE = 32773;
constexpr UINT ID_PREVIOUS = 32774;
constexpr UINT ID_PLAY = 32776;
constexpr UINT ID_PAUSE = 32777;
constexpr UINT ID_STOP = 32778;
constexpr UINT ID_NEXT = 32780;
constexpr UINT ID_WAVE_OUTPUT = 32781;
constexpr UINT ID_MIDI_CHANNELS = 32782;
constexpr UINT ID_NEXT_PLAY = 32783;
constexpr UINT ID_PROPERTIES = 32785;
constexpr UINT ID_VIEW_COMMANDBAR = 32787;
constexpr UINT ID_WAVE_DIRECTORY = 32788;
constexpr UINT ID_VIEW_PANELBAR = 32792;
constexpr UINT ID_OPEN_PLAYLIST = 32794;
constexpr UINT ID_SAVE_PLAYLIST = 32795;
constexpr UINT ID_AUDITION = 32796;
constexpr UINT ID_PLAY_TIME = 32799;
constexpr UINT ID_REPEAT = 32800;
constexpr UINT ID_RANDOM = 32801;
constexpr UINT ID_INTRO = 32802;
constexpr UINT ID_SAVE_WAVE = 32803;
constexpr UINT ID_PLAYING_PICTURE = 32813;
constexpr UINT ID_DELETE_ALL = 32814;
constexpr UINT ID_REVERB = 40007;
constexpr UINT ID_CHORUS = 40008;
constexpr UINT ID_FILE_INFORMATION = 40010;
constexpr UINT ID_CURRENT_TONE = 40012;

// Frame timers.
constexpr UINT kPanelTimer = 1000;  // 50 ms while playing
constexpr UINT kTitleTimer = 1001;  // 1 s

}  // namespace ondrel
