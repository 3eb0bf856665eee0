// The library's entry and the exported `DriverCommand`, through which the server host
// and other programs that load Mirello directly talk to the server.
#include <atomic>
#include <cstring>

#include "driver/mirello/configure_entry.h"
#include "driver/mirello/midi_client.h"
#include "driver/mirello/mirello_app.h"
#include "driver/mirello/wave_client.h"
#include "platform/kernel/processes.h"
#include "platform/multimedia/multimedia.h"

namespace {
// Loads of this library whose entry ran. The launch thread lists the wave devices, which
// loads the installed drivers, this library among them, through another loader: while
// this process's start-up still runs, and freed again later. Only the first load starts
// the instance and only the last free ends it, or the second start-up would wait for the
// server that very thread is to launch, and the free would take everything back under
// the program.
std::atomic<int> loads{0};
}  // namespace

extern "C" __attribute__((visibility("default"))) int DllMain(void*, uint32_t reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) return loads.fetch_add(1) == 0 ? TheMirelloApp().InitInstance() : 1;
  if (reason == DLL_PROCESS_DETACH && loads.fetch_sub(1) == 1) TheMirelloApp().ExitInstance();
  return 1;
}

extern "C" __attribute__((visibility("default"))) int DriverCommand(uint32_t code, void* buffer,
                                                                    uint32_t length) {
  CMirelloApp& app = TheMirelloApp();
  if (code == kQuit) {
    app.ExitInstance();
    return 1;
  }
  // The status records go through the caller's buffer, which must hold one.
  if ((code == kGetStatus || code == kSetStatus) && (!buffer || length < kStatusRecordBytes)) return 0;
  CommandBlock* block = app.client.AcquireCommandBlock(code == kPing ? 60000 : 10);
  if (!block) return 0;
  uint32_t payload = 0;
  if (code == kSetStatus) {
    std::memcpy(RequestClient::Payload(), buffer, kStatusRecordBytes);
    payload = length;
  }
  if (app.client.PostSyncRequest(code, payload, kReplyTimeoutMs) != RequestResult::kDone) return 0;
  if (code == kGetStatus) std::memcpy(buffer, block->reply.data, kStatusRecordBytes);
  app.client.ReleaseCommandBlock();
  return 1;
}

// The wave-out driver entry of "Sonvel WAVE Out".
extern "C" __attribute__((visibility("default"))) uint32_t wodMessage(uint32_t deviceId, uint32_t message,
                                                                      uintptr_t instance, uintptr_t param1,
                                                                      uintptr_t param2) {
  return WaveDeviceMessage(deviceId, message, instance, param1, param2);
}

namespace {

// The sheet's library lies beside this one; it stays loaded once it was.
intptr_t ConfigureDriver() {
  CMirelloApp& app = TheMirelloApp();
  const std::string own = ModulePathOf(reinterpret_cast<const void*>(&TheMirelloApp));
  const std::string library = own.substr(0, own.rfind('/') + 1) + kConfigLibrary;
  HMODULE sheet = LoadLibraryA(library.c_str());
  auto configure =
      sheet ? reinterpret_cast<intptr_t (*)(const ConfigureContext*)>(GetProcAddress(sheet, kConfigureEntry))
            : nullptr;
  if (!configure) {
    ShowDriverError("%s を読み込めません", kConfigLibrary);
    return 0;
  }
  const ConfigureContext context{&app.client, app.iniPath.c_str(), app.harbelPath.c_str(),
                                 app.moduleFolder.c_str()};
  return configure(&context);
}

}  // namespace

// The driver procedure: the configuration sheet comes with DRV_CONFIGURE; installing and
// removing through the system ask for a restart; the rest of the driver messages are
// answered, every other message gets the system's answer.
extern "C" __attribute__((visibility("default"))) intptr_t DriverProc(uintptr_t driverId, HDRVR driver,
                                                                      uint32_t message, intptr_t param1,
                                                                      intptr_t param2) {
  constexpr uint32_t kInstall = 9, kRemove = 10, kRestartNeeded = 2;
  if (message == DRV_CONFIGURE) return ConfigureDriver();
  if (message == kInstall || message == kRemove) return kRestartNeeded;
  if (message >= 1 && message <= 10) return 1;
  return DefDriverProc(driverId, driver, message, param1, param2);
}

// Keeps the device entry in the library, which takes the rest from a static archive.
extern "C" __attribute__((visibility("default"), used)) const void* const MirelloMidiEntry =
    reinterpret_cast<const void*>(&modMessage);
