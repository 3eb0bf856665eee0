// An installable driver for the loader's tests: two MIDI devices named "Fake A" and
// "Fake B"; every DriverProc message and every open's callback go into a log that the
// test reads through FakeDriverLog.
#include <cstring>
#include <string>

#include "platform/multimedia/multimedia.h"

namespace {
std::string log;
}

extern "C" {

__attribute__((visibility("default"))) const char* FakeDriverLog() { return log.c_str(); }

__attribute__((visibility("default"))) intptr_t DriverProc(uintptr_t, HDRVR, uint32_t message, intptr_t,
                                                           intptr_t) {
  log += "proc" + std::to_string(message) + " ";
  return message == DRV_OPEN ? 77 : 1;
}

__attribute__((visibility("default"))) uint32_t modMessage(uint32_t id, uint32_t message, uintptr_t instance,
                                                           uintptr_t param1, uintptr_t param2) {
  switch (message) {
    case MODM_GETNUMDEVS:
      return 2;
    case MODM_GETDEVCAPS: {
      MIDIOUTCAPSW caps{};
      const char16_t* name = id == 0 ? u"Fake A" : u"Fake B";
      std::memcpy(caps.szPname, name, 7 * sizeof(char16_t));
      caps.wTechnology = MOD_MIDIPORT;
      std::memcpy(reinterpret_cast<void*>(param1), &caps, std::min<size_t>(sizeof caps, param2));
      return 0;
    }
    case MODM_OPEN: {
      auto* desc = reinterpret_cast<const MIDIOPENDESC*>(param1);
      *reinterpret_cast<uintptr_t*>(instance) = 1000 + id;
      log += "open" + std::to_string(id) + " ";
      DriverCallback(desc->dwCallback, uint32_t(param2), desc->hMidi, MOM_OPEN, desc->dwInstance, 0, 0);
      return 0;
    }
    case MODM_DATA:
      log += "data" + std::to_string(instance) + ":" + std::to_string(param1) + " ";
      return 0;
    case MODM_CLOSE:
      log += "close" + std::to_string(instance) + " ";
      return 0;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}
}
