// Harbel's tray role: the driver's icon in the notification area with its menu, and the
// copies that start at logon or from the desktop finding each other through the tray
// window "MirelloWndClass". User-interface thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "driver/harbel/tray_role.h"
#include "platform/ui/ui.h"

class QImage;

// The dwData of the copy-data messages to the tray window (no data; wParam the sender).
enum TrayCopyDataCode : uint32_t {
  kTrayAsk = 0x48424C52,     // is a tray copy running? answered with kTrayAnswer
  kTrayAnswer = 0x48424C53,  // another copy runs
  kTrayShow = 0x48424C54,    // show the icon (again)
  kTrayRemove = 0x48424C55,  // remove the icon
};

constexpr const char* kTrayClassName = "MirelloWndClass";
constexpr UINT kTrayIconId = 145;
constexpr UINT kTrayMenuId = 133;
constexpr UINT ID_TRAY_CONFIGURE = 32794, ID_TRAY_VOLUME = 40012, ID_TRAY_AUDIO = 40001,
               ID_TRAY_TAMBRIN = 40002, ID_TRAY_EXIT = 40004;

// Target 0xFFFF: the titled tray window, wherever it runs (nothing is sent when none is).
void SendTrayCode(HWND target, HWND sender, uint32_t code);
// The configuration sheet through Mirello's DriverProc; nonzero when it was confirmed
// (then the TaskbarIcon setting), else the fallback.
int RunConfiguration(int fallback);

// Start-up up to the message loop (steps of the program's start): true when this copy
// shows its icon. RunTray is the whole role, ending with 0.
bool StartTray(const std::string& argument);
void RunTrayLoop();
void EndTray();

// What tests look at and change.
HWND TrayWindow();
bool AnotherCopyAnswered();
bool TrayIsOwner();
// Instead of loading Mirello and showing its sheet: the sheet's answer.
void SetConfigurationHookForTesting(std::function<intptr_t()> hook);
void RegisterTrayResources();
// The tray icon at any size: the build writes the installed icon set from it.
QImage HarbelIcon(int size);
