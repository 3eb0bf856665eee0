// The logon start of the tray controller: while the driver is installed, the desktop starts
// Harbel at every logon, with "+" (icon) or "." (no icon). Runs in the configuring user's
// process, after the configuration sheet applied its settings.
#pragma once
#include <cstdint>
#include <string>

constexpr const char* kLogonTaskName = "Harbel Desktop Task";

// Removes the task and, when installed, registers it anew; 0 on success, a negative
// result (E_FAIL) when the entry could not be written or removed.
int32_t RegisterLogonTasks(bool installed, const std::string& programPath, char argument);
