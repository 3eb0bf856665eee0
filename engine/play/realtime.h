// The real-time mode: producers (interface threads, the driver's MIDI thread) stamp events
// with the millisecond clock and append them to RealtimeEvents; the render thread plays
// the due ones and renders up to the next, paced by the output mode's blocking Write;
// the loader thread loads the configuration's instruments meanwhile. Start and stop from
// one controlling thread; queueing, resync and test notes from any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/core/build_traits.h"
#include "engine/core/play_event.h"
#include "engine/core/relaxed.h"

VELMO_ENGINE_BEGIN

struct SynthEngine;

constexpr int kRealtimeBlockEvents = 128;

// One ring of the queue; indices run modulo 128.
struct RealtimeBlock {
  int readIndex;
  int writeIndex;
  int count;
  RealtimeBlock* next;
  PlayEvent events[kRealtimeBlockEvents];
};

// The chain of blocks: the first is static and always present, further ones are taken
// (zeroed) when the tail is full and given back as soon as they run dry. Everything but
// the two flags is guarded by `lock`, which lives as long as the process so that a
// producer may queue at any time. `total` is also read without the lock to decide
// whether to wait.
struct RealtimeQueue {
  RealtimeBlock first;
  Relaxed<int> total;
  RealtimeBlock* tail = &first;
  Relaxed<int> resync;  // set by producers, cleared by the render thread
  std::mutex lock;
};
extern RealtimeQueue RealtimeEvents;

// What the programs vary: the driver's server renders at gain 1.0; the patch editor and
// the studio load only the entries they marked themselves. Set before StartRealtime.
struct RealtimeSettings {
  double gain = 2.6;
  bool markAllInstruments = true;
};
extern RealtimeSettings RealtimeOptions;

// 0, the output mode's negative Open result, or -1 when the engine cannot play (no mix
// buffers, no output mode, or an engine thread already running).
int StartRealtime();
void StopRealtime();
// Appends one event (its time 0 = now); 1. A note-on for an instrument that the loader
// has yet to load waits for it and is then stamped with the current time.
int QueueRealtimeEvent(SynthEngine* engine, PlayEvent event);
// Empties the queue, asks for a clock resync and resets the synthesizer to time 0; while
// the render thread runs, the reset is left to it, between two mixing passes.
void ResyncRealtime();
// Runs the change where no mixing pass can see it half done: on the render thread between
// two passes while it renders (the caller waits for it, at most about one fragment), else
// at once. For changes to loaded instruments that playing voices read.
void ApplyBetweenMixingPasses(const std::function<void()>& change);
void ClearRealtimeQueue();
// The player's drum sound test: the key of drum set `drumSet` for one second.
void PlayTestNote(int drumSet, int key);
// The patch editor's test note: the channel takes the bank and program given, and the key
// sounds for one second. The calling thread sleeps that second even when nothing renders
// (then nothing is queued).
void PlayTestNote(int channel, int bank, int program, int key);

uint32_t InstrumentLoaderThreadProc(void* engine);
uint32_t RealtimeThreadProc(void* engine);
// True from StartRealtime until the render loop ends.
bool IsRealtimeRendering();
// True while the loader thread still loads.
bool IsRealtimeLoading();

VELMO_ENGINE_END
