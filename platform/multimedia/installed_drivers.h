// The installed driver libraries of this process: loaded from the registry store's
// Drivers32 list on first use, each opened once through its `DriverProc` and kept until
// exit. The MIDI-out functions (and the wave-out table, for `wodMessage`) take their
// devices from here. Private to platform/multimedia.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/multimedia/multimedia.h"

struct InstalledDriver {
  std::string file;
  void* module = nullptr;  // HMODULE of platform/kernel
  DriverProcFunction driverProc = nullptr;
  DriverMessageFunction modMessage = nullptr;  // MIDI out, or null
  DriverMessageFunction wodMessage = nullptr;  // wave out, or null
  intptr_t driverId = 0;                       // the answer of DRV_OPEN
  bool midi = false;                           // listed by a "midi..." value
  bool wave = false;                           // listed by a "wave..." value
};

// Reads the list again and loads what was added; the drivers listed now, in value-name
// order. Pointers stay valid until UnloadInstalledDrivers.
std::vector<InstalledDriver*> CurrentInstalledDrivers();

// A device name of a driver's capabilities (UTF-16) in UTF-8, cut on a character boundary
// to fit with its NUL.
void NameToUtf8(const char16_t* in, size_t inCount, char* out, size_t outSize);
