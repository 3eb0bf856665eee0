// The client's side of "Sonvel MIDI Out": `modMessage` in every application process,
// turning the driver messages into requests to the server. Any application thread may
// call it; the request block orders them. The port records belong to this module.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/mirello/command_block.h"
#include "driver/mirello/request_client.h"

// What the module needs of the library that carries it: the shared block's client and
// the heap the port records come from.
struct MidiClientHost {
  RequestClient* client = nullptr;
  void* (*allocate)(size_t count, size_t size) = nullptr;  // zeroed
  void (*release)(void* p) = nullptr;
};
void InitMidiClient(const MidiClientHost& host);

struct MidiPortRecord {
  uint64_t callback;
  uint64_t instance;
  uint64_t driverHandle;
  uint32_t openFlags;  // high 16 bits: the callback type
  uint32_t portIndex;  // assigned by the server
  // The server generation the port was opened under (RequestClient::ServerGeneration):
  // under a later one the port is opened again before it is used.
  uint32_t serverGeneration;
};

// The long-data encoding of an application's buffer into out (room for outSize bytes):
// F0 with a variable-length count of the bytes that follow, FF 21 as FF 21 01 pp, channel
// messages as they are. The encoded length; 0 when nothing is to be sent (a status from
// F1 to FF other than FF 21, or an empty buffer); more than outSize when it does not fit
// (nothing beyond outSize is written).
size_t EncodeLongMessage(const uint8_t* data, size_t length, uint8_t* out, size_t outSize);

uint32_t SendPortCommand(uint32_t code, uint64_t argument, uint64_t second, uint32_t* valueOut);
// Library exit: resets and closes every port of this process without MOM_CLOSE.
void CloseAllMidiPorts();

extern "C" uint32_t modMessage(uint32_t deviceId, uint32_t message, uintptr_t instance, uintptr_t param1,
                               uintptr_t param2);
