// Tambrin's resource and command numbers: menus, toolbars, dialogs, bitmaps and the
// commands they carry, with the framework's standard numbers where Tambrin uses them.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/resources/shared_commands.h"  // rewind, forward, volumes

namespace tambrin {

constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDR_COMMANDBAR = 142;
constexpr UINT IDR_PANEL_MENU = 133;
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDC_VERSION_TEXT = 1025;
constexpr UINT IDD_PANELBAR = 131;
constexpr UINT IDD_SELECT_FILE = 143;

constexpr UINT IDB_PANEL = 101;
constexpr UINT IDB_MAINTOOLBAR = 128;
constexpr UINT IDB_TONE_METER = 137;
constexpr UINT IDB_DRUM_METER = 138;
constexpr UINT IDB_OUTPUT_METER = 139;
constexpr UINT IDB_COMMANDBAR = 142;
constexpr UINT IDB_VOLUME_LABEL = 146;
constexpr UINT IDI_TRAY = 145;
constexpr UINT IDS_TITLE_PANE = 59143;

constexpr UINT ID_MAIN_TOOLBAR = ID_VIEW_TOOLBAR;
constexpr UINT ID_STATUSBAR = ID_VIEW_STATUS_BAR;
constexpr UINT ID_PANELBAR = 59424;
constexpr UINT IDC_VOLUME_SLIDER = 1000;
constexpr UINT IDC_VOLUME_TEXT = 1001;
constexpr UINT IDC_PANEL_PICTURE = 1002;
constexpr UINT IDC_SEEK_SLIDER = 1019;

constexpr UINT ID_SETTINGS = 104;
constexpr UINT ID_PREVIOUS = 32774;
constexpr UINT ID_PLAY = 32776;
constexpr UINT ID_PAUSE = 32777;
constexpr UINT ID_STOP = 32778;
constexpr UINT ID_NEXT = 32780;
constexpr UINT ID_VIEW_PANELBAR = 32781;
constexpr UINT ID_REPEAT = 32783;
constexpr UINT ID_RANDOM = 32784;
constexpr UINT ID_INTRO = 32786;
constexpr UINT ID_VIEW_COMMANDBAR = 32787;
constexpr UINT ID_OPEN_PLAYLIST = 32794;
constexpr UINT ID_SAVE_PLAYLIST = 32795;
constexpr UINT ID_DRIVER_CONFIGURE = 32797;
constexpr UINT ID_MIDI_MAPPER = 32799;
constexpr UINT ID_MIDI_DEVICE0 = 32800;  // + device number
constexpr UINT kMaxListedDevices = 64;
constexpr UINT ID_PLAYING_PICTURE = 32801;  // lends its picture to the Play button
constexpr UINT ID_AUDIO_PROPERTIES = 40001;
constexpr UINT ID_REVERB = 40007;
constexpr UINT ID_CHORUS = 40008;
constexpr UINT ID_VOLUME_CONTROL = 40012;

constexpr UINT kPanelTimer = 1000;
constexpr UINT kTrayIconId = 145;
constexpr UINT WM_TRAYICON = WM_USER;
// Position of the device popup in the panel's menu.
constexpr int kDevicePopupPosition = 17;
// Items from this position on are not shown when the menu opens over the panel.
constexpr int kTrayOnlyItems = 13;

void RegisterTambrinResources();

}  // namespace tambrin
