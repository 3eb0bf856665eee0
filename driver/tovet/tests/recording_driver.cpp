// A driver library that notes the arguments of its last modMessage call.
#include <cstdint>

extern "C" {
// Ids and parameters are kept apart because the ids are 32-bit and the parameters pointer-sized.
uint32_t lastModMessage[5] = {};
uintptr_t lastModParams[3] = {};

__attribute__((visibility("default"))) uint32_t modMessage(uint32_t deviceId, uint32_t message,
                                                           uintptr_t instance, uintptr_t param1,
                                                           uintptr_t param2) {
  lastModMessage[0] = deviceId;
  lastModMessage[1] = message;
  lastModParams[0] = instance;
  lastModParams[1] = param1;
  lastModParams[2] = param2;
  // Differs from the shim's fallback answer, so getting it back proves that the call arrived here.
  return 0x5A;
}

// Hands out the live array, which the next modMessage overwrites.
__attribute__((visibility("default"))) void* RecordedCall() { return lastModParams; }
__attribute__((visibility("default"))) void* RecordedIds() { return lastModMessage; }
}
