// The shared-memory render mode. The player and the peer take turns strictly: the
// player fills the block, signals the peer's event and waits for the answer on its own;
// the peer reads, answers in the status field and signals back. The status is the only
// field the peer writes during a song, and it is read exactly once per answer.
#include "engine/output/CSharedMemoryMode.h"

#include <algorithm>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/engine_rates.h"
#include "engine/core/synth_engine.h"
#include "engine/dsp/pcm_convert.h"
#include "engine/play/player.h"

VELMO_ENGINE_BEGIN

RenderChannel RenderPeer;
CSharedMemoryMode SharedMemoryMode;

namespace {

constexpr uint32_t kSliceMs = 100;
constexpr uint64_t kWaitLimitMs = 100000000;
// The mailbox carries 24 bits of value.
constexpr int32_t kLargestSeek = 0xFFFFFF;

int32_t ReadStatus(const SharedRenderBlock* block) {
  return *static_cast<const volatile int32_t*>(&block->status);
}

}  // namespace

namespace {

int FailWith(RenderFailure why) {
  RenderPeer.failure = why;
  if (why == RenderFailure::PeerGone) RenderPeer.peerGone = true;
  return why == RenderFailure::NoAnswer ? int(WAIT_TIMEOUT) : -1;
}

}  // namespace

int WaitForRenderPeer() {
  RenderChannel& c = RenderPeer;
  if (!c.closeEvent || c.peerGone || c.failure != RenderFailure::None) return -1;
  const uint64_t limit = c.peerGiven ? kWaitLimitMs : kUnwatchedPeerLimitMs;
  for (uint64_t waited = 0; waited < limit; waited += kSliceMs) {
    const uint32_t r = WaitForSingleObject(c.closeEvent, kSliceMs);
    // A block cut short is noticed even when nothing of it was touched since: a peer that
    // gave up on it may stay alive waiting for us.
    if (MappingLost(c.block) || (c.mapping && !MappingIntact(c.mapping)))
      return FailWith(RenderFailure::BlockLost);
    if (r == WAIT_OBJECT_0) return 0;
    if (r != WAIT_TIMEOUT) return -1;
    if (!c.peerGiven) continue;
    uint32_t code = STILL_ACTIVE;
    // A query that fails counts as still running; a peer that could not be found at
    // the start is gone.
    if (!c.peerProcess || (GetExitCodeProcess(c.peerProcess, &code) && code != STILL_ACTIVE))
      return FailWith(RenderFailure::PeerGone);
  }
  return FailWith(RenderFailure::NoAnswer);
}

bool RenderFormatFits(uint32_t rate, uint32_t flags, int fragmentsPerSecond) {
  // Only rates the engine renders as they are: it would quietly take another.
  if (fragmentsPerSecond <= 0 || rate < uint32_t(kMinPlayRate) || rate > uint32_t(kMaxPlayRate)) return false;
  const uint64_t frames = rate / uint32_t(fragmentsPerSecond);
  const uint64_t bytes = frames * ((flags & kRenderStereo) ? 2 : 1) * ((flags & kRender16Bit) ? 2 : 1);
  return frames >= 1 && bytes <= sizeof(SharedRenderBlock::data);
}

void ReadRenderFileName(const SharedRenderBlock* block, char out[256]) {
  const volatile char* name = block->fileName;
  size_t n = 0;
  for (; n < 255; ++n) {
    const char ch = name[n];
    if (!ch) break;
    out[n] = ch;
  }
  out[n] = 0;
}

int CSharedMemoryMode::Open(const PlayParams* params) {
  rate = params->PlayRate;
  encoding = params->Encoding;
  SharedRenderBlock* b = RenderPeer.block;
  if (!b || !RenderPeer.openEvent) return -1;
  b->dataBytes = 0;
  b->positionSeconds = 0;
  b->songSeconds = 0;
  SetEvent(RenderPeer.openEvent);
  return WaitForRenderPeer() == 0 ? 0 : -1;
}

void CSharedMemoryMode::Close() {
  SharedRenderBlock* b = RenderPeer.block;
  if (!b || !RenderPeer.openEvent) return;
  b->status = kRenderFinished;
  b->dataBytes = 0;
  SetEvent(RenderPeer.openEvent);
  WaitForRenderPeer();
}

void CSharedMemoryMode::Write(const int32_t* mix, int frames) {
  SharedRenderBlock* b = RenderPeer.block;
  if (!b || !RenderPeer.openEvent || frames <= 0) return;
  const int shift = (encoding & EncodingStereo) ? 1 : 0;
  const bool wide = (encoding & Encoding16Bit) != 0;
  const size_t room = sizeof b->data / (wide ? 2 : 1);
  // A fragment never holds more than the area; the formats were chosen so that it fits.
  const size_t values = std::min(size_t(frames) << shift, room & ~size_t(shift));
  const size_t bytes = values * (wide ? 2 : 1);
  if (wide) {
    MixToPcm16(pcm_.wide, mix, int(values));
    std::memcpy(b->data, pcm_.wide, bytes);
  } else {
    MixToPcm8(pcm_.narrow, mix, int(values));
    std::memcpy(b->data, pcm_.narrow, bytes);
  }
  b->dataBytes = int32_t(bytes);
  b->positionSeconds = uint32_t(Engine.PositionSeconds.load());
  b->songSeconds = uint32_t(Engine.SongSeconds.load());
  SetEvent(RenderPeer.openEvent);
  if (WaitForRenderPeer() != 0) {
    PostPlayCommand(CmdStop);
    return;
  }
  const int32_t status = ReadStatus(b);
  // Read before the check: a block cut short meanwhile reads zeroes, which must not count.
  if (MappingLost(b)) {
    FailWith(RenderFailure::BlockLost);
    PostPlayCommand(CmdStop);
    return;
  }
  if (status == kRenderFinished) {
    PostPlayCommand(CmdStop);
  } else if (status >= 0) {
    // A second past the end ends the song, as any seek there does.
    PostPlayCommand(CmdSeekTo,
                    std::min({status, std::max(int32_t(Engine.SongSeconds.load()), 0), kLargestSeek}));
    b->status = kRenderGoOn;
  }
}

VELMO_ENGINE_END
