// The server's side of "Sonvel WAVE Out": one stream record per client open, the posted
// buffers mapped from the clients' named mappings, their resampling and mixing into the
// synthesizer's output, and the completions back to the clients. Threads: the command
// thread (open, close, control, queueing), the stream service thread (mapping, the silent
// play-out while the synthesizer output is off, dropping the streams of clients that
// died), the render thread (MixClientStreams from the output mode's Write). Lock order:
// the stream list, then a stream's consumer lock, then its link lock; the pending lock is
// taken alone.
#pragma once
#include <cstdint>

#include "driver/mirello/command_server.h"
#include "driver/mirello/wave_math.h"
#include "platform/multimedia/multimedia.h"

// A close or reset waits for the service thread to finish with a stream's pending
// buffers; this long, not for ever.
constexpr uint32_t kStreamIdleWaitMs = 10000;
// How often the service thread looks for streams whose client died.
constexpr uint32_t kDeadClientSweepMs = 500;

struct WaveServerHooks {
  // The idle counter of the synthesizer output: a stream open lowers it, a close (also a
  // stream dropped for a dead client, from the service thread) raises it.
  void (*streamOpened)() = nullptr;
  void (*streamClosed)() = nullptr;
  // The real device while the synthesizer output runs, else null (its messages answer 12).
  HWAVEOUT (*outputDevice)() = nullptr;
};

// Creates the stream list's lock and the service semaphore and starts the service
// thread (above normal); false when that fails. StopWaveServer ends the thread (waiting
// up to kWaveServerStopMs) and frees every stream.
constexpr uint32_t kWaveServerStopMs = 1000;
bool StartWaveServer(const WaveServerHooks& hooks);
void StopWaveServer();

// Whether the synthesizer output runs: while it does, the mode's Write consumes the
// streams; while not, the service thread plays them out silently in real time.
void SetWaveOutputRunning(bool running);
// The output format and fragment of the output mode's last Open; a change of rate or
// channels rescales every queued buffer.
void SetServerOutputFormat(const ServerOutputFormat& format, uint32_t fragmentFrames,
                           uint32_t fragmentsPerSecond);
ServerOutputFormat CurrentServerOutputFormat();

// The WaveControl request (reply: result and value, used length 96) and the WaveBuffer
// request (asynchronous; the result only counts for the tests).
void HandleWaveControl(CommandServer& server, const RequestView& request, ReplyWriter& reply);
uint32_t QueueWaveBuffer(const RequestView& request);
// Wakes the service thread through the first stream, so that it takes over the play-out
// once the synthesizer output stops.
void PostEmptyWaveEntry();

bool ClientStreamsExist();
// The output fragment a mix goes into: the device open it belongs to (OutputPlayedRecord's
// generation), its number since that open, and the output's rate and fragment length.
struct OutputFragment {
  uint32_t generation;
  uint32_t number;
  uint32_t rate;
  uint32_t frames;
};
// Mixes up to one fragment of every unpaused stream at mix (null: consumes without
// mixing); the largest amount any stream gave, in mix bytes. With place, each stream's
// record marks what of it went into that fragment.
uint32_t MixClientStreams(int32_t* mix, const OutputFragment* place = nullptr);
// The output's record: generation 0 while no device plays, else the fragments played
// since its open. Called by the output as it opens, as each fragment ends and at close.
void PublishOutputPlayed(uint32_t generation, uint32_t played);
// Streams open now (for the tests and the idle check).
int ClientStreamCount();
