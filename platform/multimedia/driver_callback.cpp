// The two helpers the system offers to drivers, on their own: the 32-bit driver library
// carries them without the rest of the multimedia functions.
#include "platform/kernel/named_objects.h"
#include "platform/multimedia/multimedia.h"

intptr_t DefDriverProc(uintptr_t, HDRVR, uint32_t message, intptr_t, intptr_t) {
  switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_DISABLE:
    case DRV_FREE:
      return 1;
    default:
      return 0;
  }
}

bool DriverCallback(uintptr_t callback, uint32_t flags, HDRVR device, uint32_t message, uintptr_t instance,
                    uintptr_t param1, uintptr_t param2) {
  switch ((flags >> 16) & DCB_TYPEMASK) {
    case DCB_FUNCTION:
      if (!callback) return false;
      reinterpret_cast<MidiOutProcedure>(callback)(reinterpret_cast<HMIDIOUT>(device), message, instance,
                                                   param1, param2);
      return true;
    case DCB_EVENT:
      return callback && SetEvent(reinterpret_cast<HANDLE>(callback));
    default:
      return false;
  }
}
