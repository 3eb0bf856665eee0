// The client's side of "Sonvel WAVE Out" in an application's process: the driver messages
// of `wodMessage`, one stream record per open, each buffer in a named mapping of its own,
// and a completion thread per stream that hands the buffers back as the server finishes
// them. Built into the 64-bit library and the 32-bit shim alike. Any application thread
// may call WaveDeviceMessage; the stream records belong to this module.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "driver/mirello/command_block.h"
#include "driver/mirello/request_client.h"
#include "driver/mirello/wave_math.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"
#include "platform/multimedia/multimedia.h"

// What the module needs of the library that carries it.
struct WaveClientHost {
  RequestClient* client = nullptr;
  uint32_t (*now)() = nullptr;  // the play clock's milliseconds
  bool roundPause = false;      // the 32-bit client rounds the pause position
};

// The part of a stream record that every WaveBufferRequest carries, laid out as the
// request's bytes 24 to 95 in both builds.
struct ClientStreamShared {
  uint64_t callback;
  uint64_t instance;
  uint64_t driverHandle;
  uint64_t openFlags;  // bits 16-31: the callback type
  uint64_t streamId;   // as the server answered the open
  uint8_t reserved1[8];
  uint32_t playbackRate;  // 16.16
  WaveFormatBytes format;
  uint8_t reserved2[4];
};
static_assert(offsetof(ClientStreamShared, streamId) == 32);
static_assert(offsetof(ClientStreamShared, playbackRate) == 48);
static_assert(offsetof(ClientStreamShared, format) == 52);
static_assert(sizeof(ClientStreamShared) == 72);
static_assert(offsetof(WaveBufferRequest, callback) + sizeof(ClientStreamShared) ==
              offsetof(WaveBufferRequest, mappingName));

struct PostedBufferNode {
  WAVEHDR* header;
  uint32_t length;
  uint32_t number;
  HANDLE mapping;
  void* view;
  char name[kWaveBufferMappingNameBytes];
  PostedBufferNode* next;
};

struct ClientPcmStream {
  ClientStreamShared shared;
  bool active;
  WavePlayClock clock;
  uint32_t nextNumber;
  HANDLE finishSemaphore;
  LocalEvent* idle;  // signalled whenever no posted buffer is outstanding
  ThreadHandle completionThread;
  // Recursive: applications post the next buffer from their WOM_DONE callback, which
  // runs under this lock.
  std::recursive_mutex* lock;
  PostedBufferNode* first;
  PostedBufferNode* last;
  PostedBufferNode* kept;
  ClientPcmStream* nextStream;
  uint32_t serverGeneration;  // of the server that opened it (RequestClient::ServerGeneration)
  // The server answered that it has no such stream (a new server this client never
  // watched, as the 32-bit side does not): nothing posted to the old one will come back.
  std::atomic<bool> unknownToServer;
  // The server's records of what the device has played and what of this stream went
  // into each fragment (null when the server offers none: the clock alone counts).
  HANDLE playedMapping;
  const OutputPlayedRecord* played;
  HANDLE heardMapping;
  const StreamHeardRecord* heard;
};

// Sets up the module (the stream list's lock) for the library that carries it.
void InitWaveClient(const WaveClientHost& host);
// The wave-out driver entry: messages for device 0 (any other answers 2).
uint32_t WaveDeviceMessage(uint32_t deviceId, uint32_t message, uintptr_t instance, uintptr_t param1,
                           uintptr_t param2);
// Library exit: every stream torn down without WOM_CLOSE.
void CloseAllPcmStreams();

// The wave control request on the shared block; 12 when the block or the reply was not
// obtained. After open the 64-bit stream id goes to idOut; after 14 and 16 the 32-bit
// value to valueOut.
uint32_t SendWaveCommand(uint32_t message, uint64_t argument, uint64_t second, uint64_t* idOut,
                         uint32_t* valueOut);
