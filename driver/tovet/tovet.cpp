// Tovet: the small driver library installed as Pellum. It loads the driver library named
// in its own resource slot and forwards the three driver entries to it, so that the
// driver itself stays in the program folder. Without a usable slot the device answers
// every message with "not supported" and the driver procedure is the system's default.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/tovet/trusted_library.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/resource_slot.h"
#include "platform/multimedia/multimedia.h"

// The slot the installation fills with the driver's path. Read through a volatile
// access: the compiler must not take the shipped zeros for the contents.
extern "C" {
__attribute__((used, section(".velmo_resources"))) ResourceSlot DriverPathResource = {
    {'V', 'E', 'L', 'M', 'O', '-', 'R', 'C', 'D', 'A', 'T', 'A', '-', '1', '0', '0'}, {}};
}

namespace {

uint32_t NotSupportedStub(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  return MMSYSERR_NOTSUPPORTED;
}

HMODULE driver = nullptr;
DriverProcFunction boundDriverProc = &DefDriverProc;
DriverMessageFunction boundModMessage = &NotSupportedStub;
DriverMessageFunction boundWodMessage = &NotSupportedStub;

std::string SlotText() {
  char text[kResourceSlotBytes];
  const volatile char* slot = DriverPathResource.data;
  for (size_t i = 0; i < sizeof text; ++i) text[i] = slot[i];
  text[sizeof text - 1] = 0;
  return text;
}

// Only a library that no other user can have put or changed there is loaded: an absolute
// path to a regular file owned by this user or root and writable by nobody else.
std::string TrustedLibrary(const std::string& path) {
  std::string resolved;
  return CheckLibraryTrust(path, &resolved) == LibraryTrust::kTrusted ? resolved : std::string();
}

void Bind() {
  const std::string path = TrustedLibrary(SlotText());
  if (path.empty()) return;
  driver = LoadLibraryA(path.c_str());
  if (!driver) return;
  if (void* p = GetProcAddress(driver, "DriverProc"))
    boundDriverProc = reinterpret_cast<DriverProcFunction>(p);
  if (void* p = GetProcAddress(driver, "modMessage"))
    boundModMessage = reinterpret_cast<DriverMessageFunction>(p);
  if (void* p = GetProcAddress(driver, "wodMessage"))
    boundWodMessage = reinterpret_cast<DriverMessageFunction>(p);
}

void Unbind() {
  boundDriverProc = &DefDriverProc;
  boundModMessage = &NotSupportedStub;
  boundWodMessage = &NotSupportedStub;
  if (driver) FreeLibrary(driver);
  driver = nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int DllMain(void*, uint32_t reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) Bind();
  if (reason == DLL_PROCESS_DETACH) Unbind();
  return 1;  // the fallbacks answer when the driver could not be bound
}

__attribute__((visibility("default"))) intptr_t DriverProc(uintptr_t driverId, HDRVR handle, uint32_t message,
                                                           intptr_t param1, intptr_t param2) {
  return boundDriverProc(driverId, handle, message, param1, param2);
}

__attribute__((visibility("default"))) uint32_t modMessage(uint32_t deviceId, uint32_t message,
                                                           uintptr_t instance, uintptr_t param1,
                                                           uintptr_t param2) {
  return boundModMessage(deviceId, message, instance, param1, param2);
}

__attribute__((visibility("default"))) uint32_t wodMessage(uint32_t deviceId, uint32_t message,
                                                           uintptr_t instance, uintptr_t param1,
                                                           uintptr_t param2) {
  return boundWodMessage(deviceId, message, instance, param1, param2);
}

}  // extern "C"
