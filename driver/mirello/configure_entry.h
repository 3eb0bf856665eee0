// The entry of the configuration sheet's library, which the driver procedure loads on
// DRV_CONFIGURE: only a process that opens the sheet loads the widget toolkit for it.
#pragma once
#include <cstdint>

class RequestClient;

// What the loading library hands over: its connection to the server and its paths.
struct ConfigureContext {
  RequestClient* client;
  const char* iniPath;
  const char* harbelPath;
  const char* moduleFolder;  // where the driver's help pages lie ("helpmirello")
};
// 1 when new settings were applied without a message from the server, else 0.
extern "C" intptr_t MirelloConfigureDriver(const ConfigureContext* context);
constexpr const char* kConfigureEntry = "MirelloConfigureDriver";
constexpr const char* kConfigLibrary = "libMirelloConfig.so";
