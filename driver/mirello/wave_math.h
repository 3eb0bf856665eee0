// The arithmetic of the wave device on both sides of the request block: the name of a
// buffer's mapping, the client's play clock, and the server's resampling and mixing of a
// client buffer into the 32-bit mix. Plain functions on plain records, so that each can
// be checked on its own; built into the 64-bit library and the 32-bit client side. The
// caller owns the records and serialises access to them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/mirello/command_block.h"
#include "platform/kernel/named_objects.h"

// ---- buffer mappings ---------------------------------------------------------------------
constexpr const char* kWaveBufferMappingPrefix = "Write_Memory_Mirello";
constexpr size_t kWaveBufferMappingPrefixLength = 20;
constexpr size_t kWaveBufferMappingNameLength = kWaveBufferMappingPrefixLength + 16;
static_assert(kWaveBufferMappingNameLength < kWaveBufferMappingNameBytes);
constexpr const char* kFinishSemaphorePrefix = "Finish_Semaphore_Mirello_";

// The prefix, 8 letters for the stream id's low 32 bits and 8 for the buffer number after
// this buffer was counted; each letter 'A' plus one 4-bit digit, the most significant
// first. out gets the name and its NUL.
void WaveBufferMappingName(uint32_t streamIdLow, uint32_t nextNumber, char out[kWaveBufferMappingNameBytes]);
// Whether a name taken from a request is one of those (so that a request can name no
// other object); the field need not hold a NUL.
bool IsWaveBufferMappingName(const char* field, size_t fieldBytes);

// Unmaps, closes and frees a buffer node of either side (its view and mapping fields),
// allocated with calloc; null does nothing.
template <typename Node>
void ReleaseBufferNode(Node* node) {
  if (!node) return;
  if (node->view) UnmapViewOfFile(node->view);
  if (node->mapping) CloseHandle(node->mapping);
  std::free(node);
}

// ---- formats -----------------------------------------------------------------------------
// A format the device plays: PCM, 1 or 2 channels, 8 or 16 bits, 4000 to 64000 samples
// per second, block align and byte rate that agree with them.
bool IsPlayableWaveFormat(const WaveFormatBytes& f);

// ---- the client's play clock -------------------------------------------------------------
// All values are u32 as the client keeps them; products are taken in 64 bits.
struct WavePlayClock {
  uint32_t paused;  // 0 playing; 1 paused; or a head start in ms (see PauseWaveClock)
  uint32_t bytesDone;
  uint32_t bytesPosted;
  uint32_t base;
  uint32_t clockStart;  // ms
  uint32_t elapsed;     // ms
  uint32_t pausePosition;
};

void UpdateWaveClock(WavePlayClock& c, uint32_t now, uint32_t avgBytesPerSec);
// roundPause: the 32-bit client rounds the pause position to the nearest byte.
void PauseWaveClock(WavePlayClock& c, uint32_t now, uint32_t avgBytesPerSec, bool roundPause);
void RestartWaveClock(WavePlayClock& c, uint32_t now, uint32_t avgBytesPerSec);
void ResetWaveClock(WavePlayClock& c);
// The position in bytes, at most what was posted.
uint32_t WaveClockPosition(WavePlayClock& c, uint32_t now, uint32_t avgBytesPerSec);
// A byte position in the requested unit; *type is changed to TIME_BYTES for a unit the
// device does not answer in.
uint32_t WavePositionAs(uint32_t* type, uint32_t position, const WaveFormatBytes& f);

// ---- what the device has played -------------------------------------------------------------
// The server's output plays a fragment of fragmentFrames after another; the device tells
// the server as each one ends. Two records let a client count what of its stream has been
// heard: the output's, written as each fragment ends, and the stream's, where the server
// marks for every fragment it mixes how many of the stream's bytes went into it. Both are
// the server's own writing; a client only reads them, each whole between two equal even
// sequence counts. Every field is 32 bits, so the 64-bit and 32-bit sides agree.
constexpr const char* kOutputPlayedRecordName = "Global\\Played_Mirello";
constexpr const char* kStreamHeardRecordPrefix = "Heard_Mirello_";

struct OutputPlayedRecord {
  uint32_t sequence;    // odd while being written
  uint32_t generation;  // counts the device's opens; 0 while none plays
  uint32_t played;      // fragments played since that open
  uint32_t tick;        // GetTickCount when the last of them ended
};
static_assert(sizeof(OutputPlayedRecord) == 16);

constexpr uint32_t kStreamMarks = 64;  // more fragments than an output ever queues
struct StreamFragmentMark {
  uint32_t fragment;  // the fragment's number since the device's open
  uint32_t before;    // the stream's bytes mixed before it, since the open or last reset
  uint32_t bytes;     // the stream's bytes mixed into it
  uint32_t frames;    // the output frames they fill, from the fragment's start
};
struct StreamHeardRecord {
  uint32_t sequence;  // odd while being written
  uint32_t generation;  // the output generation of the marks
  uint32_t rate;        // output frames per second
  uint32_t fragmentFrames;
  uint32_t first;  // the first fragment marked since the open or last reset
  uint32_t count;  // fragments marked since then, each at its number modulo kStreamMarks
  uint32_t reserved[2];
  StreamFragmentMark marks[kStreamMarks];
};
static_assert(sizeof(StreamHeardRecord) == 32 + 16 * kStreamMarks);

// Copies a record that another process writes, whole: false when it kept changing.
bool ReadSequencedRecord(const void* shared, void* copy, size_t bytes);
// Writes a record that other processes read; one writer at a time.
void WriteSequencedRecord(void* shared, const void* record, size_t bytes);
// The stream's bytes heard at tick now, rounded down to whole frames of blockAlign bytes;
// false when the records tell nothing (no device playing, or the marks are of another
// device open than the one playing).
bool HeardStreamBytes(const OutputPlayedRecord& output, const StreamHeardRecord& stream, uint32_t now,
                      uint32_t blockAlign, uint32_t* heard);

// ---- the server's resampling and mixing ----------------------------------------------------
struct ServerOutputFormat {
  uint32_t channels;  // 1 or 2
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint32_t blockAlign;
  uint32_t bitsPerSample;  // 8, 16 or 24
  // Mix bytes per second: 4 bytes per sample per channel.
  uint64_t MixBytesPerSecond() const {
    return bitsPerSample ? uint64_t(avgBytesPerSec) * 32 / bitsPerSample : 0;
  }
  uint32_t MixFrameBytes() const { return 4 * channels; }
};

// Where one client buffer stands in the mix.
struct StreamMixState {
  const uint8_t* start;   // the buffer's first frame
  const uint8_t* read;    // next input frame
  const uint8_t* last;    // the last whole input frame
  const uint8_t* end;     // one past the buffer: nothing at or after it is read
  uint32_t outputLength;  // mix bytes this buffer makes
  uint32_t consumed;      // mix bytes mixed (or drained) so far
  uint32_t frameBytes;    // input frame bytes
  uint32_t inputRate;     // input samples per second
  uint32_t inputChannels;
  uint32_t direct;       // 1: 16-bit at the output's rate and channels, one addition per sample
  uint32_t outputStep;   // mix bytes per output frame
  uint32_t denominator;  // output samples per second × 65536 / playback rate
  uint32_t accumulator;
  uint32_t outputChannels;
  uint32_t inputWide;  // 0 for 8-bit input, 1 for 16-bit
  // The first frame of the stream's next buffer, once that one is queued: the last frame
  // of this one is interpolated toward it instead of being held.
  uint32_t hasNext;
  int32_t nextLeft, nextRight;
};

// What one resampled buffer of a stream leaves to the next: the phase at its end, for the
// input format and output step it was made with. A next buffer of the same kind starts at
// that phase, and its output length is what reaches exactly its last input frame, so that
// a stream cut into buffers plays as one.
struct WaveMixCarry {
  uint32_t valid;
  uint32_t accumulator;
  uint32_t inputRate, denominator, frameBytes, inputChannels, inputWide, outputStep;
};

// Output length of a buffer in mix bytes, rounded up to a whole output mix frame; 0 when
// the numbers make none (or more than a u32 holds).
uint32_t WaveOutputLength(const ServerOutputFormat& out, uint32_t length, const WaveFormatBytes& in,
                          uint32_t playbackRate);
// Sets up (again) the resampling fields against the output format; the read position,
// output length and consumed count stay.
void SetUpWaveResampling(StreamMixState& s, const ServerOutputFormat& out, const WaveFormatBytes& in,
                         uint32_t playbackRate);
// The whole set-up of a newly mapped buffer of length bytes at data. With carry, a
// resampled buffer goes on from the phase the stream's previous buffer left there (when it
// was of the same kind), and leaves its own end phase there.
bool StartWaveMix(StreamMixState& s, const ServerOutputFormat& out, const uint8_t* data, uint32_t length,
                  const WaveFormatBytes& in, uint32_t playbackRate, WaveMixCarry* carry = nullptr);
// Lets previous (queued before next in the same stream) interpolate its last frame
// toward next's first.
void LinkWaveMix(StreamMixState& previous, const StreamMixState& next);
// Scales a queued buffer's output length and consumed count to a new output rate (mix
// bytes per second old → new), each rounded up to a whole output mix frame.
void RescaleWaveMix(StreamMixState& s, uint64_t oldMixBytesPerSec, uint64_t newMixBytesPerSec,
                    const ServerOutputFormat& out, const WaveFormatBytes& in, uint32_t playbackRate);
// Adds bytes of output (a whole number of output frames) at mix: one 16-bit input unit is
// 8192 at the engine's scale. Advances the read position.
void MixClientStream(int32_t* mix, StreamMixState& s, uint32_t bytes);
