// The shared-memory render mode: each rendered fragment is handed to a peer process
// through a named mapping and two named events, and the peer answers with go on, stop
// or a second to seek to. Used on the player's main thread only; the peer is outside the
// suite, so everything it writes into the block is checked before use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/output/play_mode.h"
#include "platform/kernel/named_objects.h"

VELMO_ENGINE_BEGIN

// The mapping both sides share; little-endian, the same in 32-bit and 64-bit builds.
struct SharedRenderBlock {
  int32_t status;            // -1 go on; -2 finished (player) or stop (peer); n >= 0 seek to second n
  uint32_t dataOffset;       // 320
  int32_t dataBytes;         // valid PCM bytes at dataOffset, 0 at open and close
  uint32_t sampleRate;       // the peer may set it in its first answer
  uint32_t flags;            // bit 0 stereo, bit 1 16-bit (clear: 8-bit unsigned)
  uint32_t positionSeconds;  // play position
  uint32_t songSeconds;      // song length
  uint32_t nameOffset;       // 64
  uint8_t reserved[32];
  char fileName[256];   // the file to play, NUL-terminated
  uint8_t data[19200];  // one fragment of PCM, frames interleaved left, right
};
static_assert(offsetof(SharedRenderBlock, status) == 0);
static_assert(offsetof(SharedRenderBlock, dataOffset) == 4);
static_assert(offsetof(SharedRenderBlock, dataBytes) == 8);
static_assert(offsetof(SharedRenderBlock, sampleRate) == 12);
static_assert(offsetof(SharedRenderBlock, flags) == 16);
static_assert(offsetof(SharedRenderBlock, positionSeconds) == 20);
static_assert(offsetof(SharedRenderBlock, songSeconds) == 24);
static_assert(offsetof(SharedRenderBlock, nameOffset) == 28);
static_assert(offsetof(SharedRenderBlock, reserved) == 32);
static_assert(offsetof(SharedRenderBlock, fileName) == 64);
static_assert(offsetof(SharedRenderBlock, data) == 320);
static_assert(sizeof(SharedRenderBlock) == 19520);

constexpr int32_t kRenderGoOn = -1;
constexpr int32_t kRenderFinished = -2;
constexpr uint32_t kRenderStereo = 1;
constexpr uint32_t kRender16Bit = 2;

// Why the channel ended before the peer let it.
enum class RenderFailure {
  None,
  NoAnswer,   // no peer process to watch, and no answer within the bound
  PeerGone,   // the peer process ended or was never there
  BlockLost,  // another process cut the shared block short
};

// The named objects of the channel. Set up and torn down by the player's "-c" start.
struct RenderChannel {
  HANDLE openEvent = nullptr;   // the peer's: signalled whenever the block holds something
  HANDLE closeEvent = nullptr;  // ours: the peer signals it to answer
  HANDLE mapping = nullptr;
  SharedRenderBlock* block = nullptr;
  bool peerGiven = false;                       // a peer process id was on the command line
  HANDLE peerProcess = nullptr;                 // null when that id named no running process
  bool peerGone = false;                        // the peer was seen to have ended
  RenderFailure failure = RenderFailure::None;  // once set, every later wait fails at once
};
extern RenderChannel RenderPeer;

// 0 when the peer answered, 258 after the wait limit, -1 when the peer process has ended
// or was never there, or the block was cut short. Waits in slices of 100 ms, looking at
// the peer and the block after each. Without a peer process to watch, the limit is
// kUnwatchedPeerLimitMs: nothing else would tell a peer that has gone.
constexpr uint32_t kUnwatchedPeerLimitMs = 10000;
int WaitForRenderPeer();

// True when the engine renders that rate and one fragment of it in that format fits the
// data area.
bool RenderFormatFits(uint32_t rate, uint32_t flags, int fragmentsPerSecond);
// The file name in the block: up to its first NUL, at most 255 bytes.
void ReadRenderFileName(const SharedRenderBlock* block, char out[256]);

class CSharedMemoryMode : public CPlayMode {
 public:
  CSharedMemoryMode() : CPlayMode("SHARED MEMORY", "Memory") {}
  int Open(const PlayParams* params) override;
  void Close() override;
  void Write(const int32_t* mix, int frames) override;

 private:
  // One fragment converted before it goes into the block.
  union {
    int16_t wide[sizeof(SharedRenderBlock::data) / 2];
    uint8_t narrow[sizeof(SharedRenderBlock::data)];
  } pcm_;
};
extern CSharedMemoryMode SharedMemoryMode;

VELMO_ENGINE_END
