// The resource and command numbers that the programs built on the shell share: the frame's
// menu, bars and panel, the transport and the settings commands, the timers and the tray
// icon. Each program's own numbers come beside these in its namespace.
#pragma once
#include "platform/ui/ui.h"
#include "programs/common/resources/shared_commands.h"  // rewind, forward, volumes

namespace shell {

// Main frame resources (menu, accelerators, icon, title string), the panel's menu, the
// About box and the panel bar's template.
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDR_COMMANDBAR = 142;
constexpr UINT IDR_PANEL_MENU = 133;
constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_PANELBAR = 131;

// Bitmaps and icons.
constexpr UINT IDB_PANEL = 101;
constexpr UINT IDB_MAINTOOLBAR = 128;
constexpr UINT IDB_TONE_METER = 137;
constexpr UINT IDB_DRUM_METER = 138;
constexpr UINT IDB_OUTPUT_METER = 139;
constexpr UINT IDB_COMMANDBAR = 142;
constexpr UINT IDB_VOLUME_LABEL = 146;
constexpr UINT IDI_TRAY = 145;

// Strings.
constexpr UINT IDS_TITLE_PANE = 59143;  // as wide as the song title pane

// Bars and the panel's controls.
constexpr UINT ID_MAIN_TOOLBAR = ID_VIEW_TOOLBAR;  // 59392, also the command bar's id
constexpr UINT ID_STATUSBAR = ID_VIEW_STATUS_BAR;  // 59393
constexpr UINT ID_PANELBAR = 59424;
constexpr UINT IDC_VOLUME_SLIDER = 1000;
constexpr UINT IDC_VOLUME_TEXT = 1001;
constexpr UINT IDC_PANEL_PICTURE = 1002;
constexpr UINT IDC_SEEK_SLIDER = 1019;

// Commands.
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
constexpr UINT ID_REVERB = 40007;
constexpr UINT ID_CHORUS = 40008;

// Frame timers and the tray icon.
constexpr UINT kPanelTimer = 1000;  // 50 ms
constexpr UINT kTrayIconId = 145;
constexpr UINT WM_TRAYICON = WM_USER;

}  // namespace shell
