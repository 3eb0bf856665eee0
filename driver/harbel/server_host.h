// Harbel's server role: the process that hosts the synthesizer server for as long as its
// reference count says someone uses it. One thread; the presence record is shared with
// every process that uses the driver.
#pragma once
#include <string>

#include "platform/kernel/processes.h"

// The program's own path cut before its first "/Harbel/" folder (any case), else at its
// last '/'.
std::string BaseFolder(const std::string& programPath);
// Mirello through the loader's search (the program's run path: its own folder), else from
// base + "/Release64"; null when neither loads.
HMODULE LoadMirelloLibrary();
// Runs the server role to its end.
void RunServerHost();
