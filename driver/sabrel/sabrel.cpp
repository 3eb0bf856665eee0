// Sabrel's entries: the driver procedure and the MIDI-out and wave-out driver entries of
// the 32-bit client side (modMessage comes with the MIDI client). It never starts a server: it loads only
// while one runs, and talks to it through the same block and named objects as the 64-bit library.
#include <cstdint>
#include <cstdlib>

#include "driver/mirello/midi_client.h"
#include "driver/mirello/request_client.h"
#include "driver/mirello/share_name_block.h"
#include "driver/mirello/wave_client.h"
#include "platform/base/base.h"
#include "platform/multimedia/multimedia.h"

namespace {

// Watches the server that the presence record names, so that a wait fails at once when
// it dies and what was opened there counts as lost; a later server is watched as soon as
// the record names it. No server named, or only the one that died: the request fails.
bool WatchPublishedServer(RequestClient& client, uint32_t*) {
  static uint32_t watched = 0;
  const uint32_t id = PublishedServerId();
  if (id != 0 && id != watched) {
    watched = id;
    client.WatchServerProcess(id);
  }
  return watched != 0 && !client.ServerLost();
}

// The shared block's client, opened at load; GetTickCount stamps its requests.
RequestClient& Client() {
  static RequestClient client(&WatchPublishedServer, &GetTickCount);
  return client;
}

uint32_t TickCount() { return GetTickCount(); }

constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;
constexpr uint32_t kRestartNeeded = 2;  // DRVCNF_RESTART

}  // namespace

extern "C" __attribute__((visibility("default"))) int DllMain(void*, uint32_t reason, void*) {
  if (reason == kProcessAttach) {
    // Without a running server there is nothing to reach: the library does not load.
    if (!Client().OpenServerObjects()) return 0;
    InitWaveClient(WaveClientHost{&Client(), &TickCount, true});
    InitMidiClient(MidiClientHost{&Client(), &std::calloc, &std::free});
    return 1;
  }
  if (reason == kProcessDetach) {
    CloseAllPcmStreams();
    CloseAllMidiPorts();
    Client().CloseServerObjects();
  }
  return 1;
}

// The driver messages the system sends at load, open, close and free all succeed; there
// is no configuration sheet in the 32-bit library, so DRV_CONFIGURE shows nothing and
// reports the configuration as accepted. Other messages get the system's default.
extern "C" __attribute__((visibility("default"))) intptr_t DriverProc(uintptr_t driverId, HDRVR driver,
                                                                      uint32_t message, intptr_t param1,
                                                                      intptr_t param2) {
  if (message == 9 || message == 10) return kRestartNeeded;
  if (message >= 1 && message <= 10) return 1;
  return DefDriverProc(driverId, driver, message, param1, param2);
}

extern "C" __attribute__((visibility("default"))) uint32_t wodMessage(uint32_t deviceId, uint32_t message,
                                                                      uintptr_t instance, uintptr_t param1,
                                                                      uintptr_t param2) {
  return WaveDeviceMessage(deviceId, message, instance, param1, param2);
}
