// The 20-byte presence record of the synthesizer server ("Global\Share_Name_Mirello"):
// who the server is, how far it got, which generation it is and how many hold it. Made
// by the server host; every process that uses the driver reads it and changes the
// reference count, always by one atomic addition.
#pragma once
#include <cstddef>
#include <cstdint>

enum ServerState : int8_t {
  kNoServer = 0,
  kServerStarting = 1,  // also set again when the count falls to 1
  kServerLoaded = 2,
  kServerStopping = 3,
};

struct ShareNameBlock {
  char serverId[9];  // "%08X" of the server's process id and a NUL
  uint8_t zero[2];
  int8_t state;        // ServerState
  uint32_t startTick;  // GetTickCount at the server's start: the generation
  int32_t count;       // references
};
static_assert(offsetof(ShareNameBlock, serverId) == 0);
static_assert(offsetof(ShareNameBlock, state) == 11);
static_assert(offsetof(ShareNameBlock, startTick) == 12);
static_assert(offsetof(ShareNameBlock, count) == 16);
static_assert(sizeof(ShareNameBlock) == 20);

// The stored id as a number: hexadecimal digits up to the NUL (at most 8), the first
// byte always taken as a digit, so an empty or damaged id is no process id (0).
uint32_t ParseServerId(const ShareNameBlock& block);
void WriteServerId(ShareNameBlock& block, uint32_t processId);

// The server id the record names now, 0 when there is no record (or no id in it).
uint32_t PublishedServerId();
