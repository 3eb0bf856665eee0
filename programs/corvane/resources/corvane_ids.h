// Corvane's resource and command numbers: menus, toolbars, dialogs, bitmaps, strings and
// the commands they carry, with the framework's standard numbers where Corvane uses them.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/resources/shared_commands.h"  // rewind, forward, volumes

namespace corvane {

// Main frame resources (menu, accelerators, icon, title string).
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDR_COMMANDBAR = 142;
constexpr UINT IDR_PANEL_MENU = 133;
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_PANELBAR = 131;
constexpr UINT IDD_PLAYLISTBAR = 149;
constexpr UINT IDD_FILE_INFORMATION = 102;
constexpr UINT IDD_CURRENT_TONE = 104;
constexpr UINT IDD_WAVE_PROGRESS = 137;

// Bitmaps and icons.
constexpr UINT IDB_PANEL = 101;
constexpr UINT IDB_MAINTOOLBAR = 128;
constexpr UINT IDB_TONE_METER = 137;
constexpr UINT IDB_DRUM_METER = 138;
constexpr UINT IDB_OUTPUT_METER = 139;
constexpr UINT IDB_COMMANDBAR = 142;
constexpr UINT IDB_VOLUME_LABEL = 146;
constexpr UINT IDB_PORT_LAMPS = 148;
constexpr UINT IDI_TRAY = 145;

// Strings.
constexpr UINT IDS_TITLE_PANE = 59143;  // as wide as the song title pane

// Bars and their controls.
constexpr UINT ID_MAIN_TOOLBAR = ID_VIEW_TOOLBAR;  // 59392, also the command bar's id
constexpr UINT ID_STATUSBAR = ID_VIEW_STATUS_BAR;  // 59393
constexpr UINT ID_PANELBAR = 59424;
constexpr UINT ID_PLAYLISTBAR = 59425;
constexpr UINT IDC_VOLUME_SLIDER = 1000;
constexpr UINT IDC_VOLUME_TEXT = 1001;
constexpr UINT IDC_PANEL_PICTURE = 1002;
constexpr UINT IDC_INFORMATION_TEXT = 1002;
constexpr UINT IDC_TONE_LIST_KIND = 1009;
constexpr UINT IDC_TONE_TEXT = 1010;
constexpr UINT IDC_TONE_UPDATE = 1012;
constexpr UINT IDC_TONE_UPDATE_AUTO = 1014;
constexpr UINT IDC_SEEK_SLIDER = 1019;
constexpr UINT IDC_PLAYLIST = 1021;
constexpr UINT IDC_WAVE_FILE_NAME = 1013;
constexpr UINT IDC_WAVE_PROGRESS = 1029;

// Commands.
constexpr UINT ID_SETTINGS = 104;
constexpr UINT ID_PREVIOUS = 32774;
constexpr UINT ID_PLAY = 32776;
constexpr UINT ID_PAUSE = 32777;
constexpr UINT ID_STOP = 32778;
constexpr UINT ID_NEXT = 32780;
constexpr UINT ID_VIEW_PANELBAR = 32781;
constexpr UINT ID_MIDI_CHANNEL = 32782;
constexpr UINT ID_REPEAT = 32783;
constexpr UINT ID_RANDOM = 32784;
constexpr UINT ID_INTRO = 32786;
constexpr UINT ID_VIEW_COMMANDBAR = 32787;
constexpr UINT ID_OPEN_PLAYLIST = 32794;
constexpr UINT ID_SAVE_PLAYLIST = 32795;
constexpr UINT ID_PLAYING_PICTURE = 32796;  // lends its picture to the Play button
constexpr UINT ID_VIEW_PLAYLIST = 32798;
constexpr UINT ID_SAVE_AS_WAVE = 32803;
constexpr UINT ID_REVERB = 40007;
constexpr UINT ID_CHORUS = 40008;
constexpr UINT ID_DRUM_POWER = 40009;
constexpr UINT ID_FILE_INFORMATION = 40010;
constexpr UINT ID_SOUND_TEST = 40011;
constexpr UINT ID_CURRENT_TONE = 40012;

// Frame timers and the tray icon.
constexpr UINT kPanelTimer = 1000;  // 50 ms while playing
constexpr UINT kTitleTimer = 1001;  // 1 s
constexpr UINT kTrayIconId = 145;
constexpr UINT WM_TRAYICON = WM_USER;

// Registers Corvane's resource table with the framework (idempotent).
void RegisterCorvaneResources();

}  // namespace corvane
