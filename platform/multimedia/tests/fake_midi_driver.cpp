// An installable driver for the loader's tests: two MIDI devices named "Fake A" and
// "Fake B" and one wave device "Fake Wave" that plays every buffer at once; every
// DriverProc message and every open's callback go into a log that the test reads
// through FakeDriverLog.
#include <cstring>
#include <string>

#include "platform/multimedia/multimedia.h"

namespace {
// Shared by DriverProc and both message functions, so the order of entries shows how the loader
// mixed driver and device messages.
std::string log;
}

extern "C" {

// The pointer is into the live log: copy the text before the driver gets another message or is
// unloaded.
__attribute__((visibility("default"))) const char* FakeDriverLog() { return log.c_str(); }

__attribute__((visibility("default"))) intptr_t DriverProc(uintptr_t, HDRVR, uint32_t message, intptr_t,
                                                           intptr_t) {
  log += "proc" + std::to_string(message) + " ";
  // DRV_OPEN gets a nonzero answer of its own, 77, and everything else 1, so that no step counts
  // as failed.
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
      // Seven units: six characters and the terminating zero, the same for both names.
      std::memcpy(caps.szPname, name, 7 * sizeof(char16_t));
      caps.wTechnology = MOD_MIDIPORT;
      // Copies no more than the caller's size, so a shorter record is filled only as far as it
      // goes.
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
      // The instance is 1000 plus the device number, so the entry tells which device was reached:
      // "data1001:..." is the second one.
      log += "data" + std::to_string(instance) + ":" + std::to_string(param1) + " ";
      return 0;
    case MODM_CLOSE:
      log += "close" + std::to_string(instance) + " ";
      return 0;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

__attribute__((visibility("default"))) uint32_t wodMessage(uint32_t, uint32_t message, uintptr_t instance,
                                                           uintptr_t param1, uintptr_t param2) {
  static WAVEOPENDESC opened{};
  static uint32_t openFlags = 0;
  switch (message) {
    case WODM_GETNUMDEVS:
      return 1;
    case WODM_GETDEVCAPS: {
      WAVEOUTCAPSW caps{};
      std::memcpy(caps.szPname, u"Fake Wave", 10 * sizeof(char16_t));
      std::memcpy(reinterpret_cast<void*>(param1), &caps, std::min<size_t>(sizeof caps, param2));
      return 0;
    }
    case WODM_OPEN: {
      auto* desc = reinterpret_cast<const WAVEOPENDESC*>(param1);
      // Tested ahead of the query flag, so a query and a real open refuse the same formats.
      if (desc->lpFormat->wBitsPerSample != 16) return WAVERR_BADFORMAT;
      if (param2 & WAVE_FORMAT_QUERY) return 0;
      // A copy, because the write and close messages need the callback, handle and instance after
      // this call has returned. There is one such record, so the device supports one open at a
      // time.
      opened = *desc;
      openFlags = uint32_t(param2);
      *reinterpret_cast<uintptr_t*>(instance) = 2000;
      log += "wopen ";
      DriverCallback(desc->dwCallback, openFlags, static_cast<HDRVR>(desc->hWave), WOM_OPEN, desc->dwInstance,
                     0, 0);
      return 0;
    }
    case WODM_WRITE: {
      auto* h = reinterpret_cast<WAVEHDR*>(param1);
      log += "write" + std::to_string(instance) + ":" + std::to_string(h->dwBufferLength) + " ";
      // Marked done before the callback, so an application that looks at the header from WOM_DONE
      // already finds it finished.
      h->dwFlags |= WHDR_DONE;
      DriverCallback(opened.dwCallback, openFlags, static_cast<HDRVR>(opened.hWave), WOM_DONE,
                     opened.dwInstance, param1, 0);
      return 0;
    }
    case WODM_GETPOS:
      // A fixed answer, given whatever time type was asked for, that a test can recognise as the
      // driver's own.
      reinterpret_cast<MMTIME*>(param1)->u.cb = 1234;
      return 0;
    case WODM_CLOSE:
      log += "wclose" + std::to_string(instance) + " ";
      DriverCallback(opened.dwCallback, openFlags, static_cast<HDRVR>(opened.hWave), WOM_CLOSE,
                     opened.dwInstance, 0, 0);
      return 0;
    default:
      // Messages not handled above leave their number in the log, so a test can see that they got
      // this far: WODM_GETPITCH appears as "wmsg14".
      log += "wmsg" + std::to_string(message) + " ";
      return MMSYSERR_NOTSUPPORTED;
  }
}
}
