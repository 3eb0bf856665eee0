// The real-time mode: the time-stamped queue, its render thread and the instrument
// loader thread.
//
// The render thread keeps its own millisecond clock e for the place it renders. It plays
// every event that is due at e, renders up to the next stamp or to the end of the current
// fragment, and leaves the pacing to the output mode's Write, which blocks while the
// device is full; a file output is paced by the loop itself. Stamps wrap with the 32-bit clock, so they are
// compared by signed difference. The queue lock also serialises every change of synthesizer state between
// producers and the render thread: events are applied under it, and a reset requested
// while the thread runs is carried out by the thread itself, under it, between two
// mixing passes.
#include "engine/play/realtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"

VELMO_ENGINE_BEGIN

RealtimeQueue RealtimeEvents;
RealtimeSettings RealtimeOptions;

namespace {

// Stamps further apart than this ask for the clock to be read again.
constexpr int32_t kResyncGapMs = 200;
constexpr uint32_t kWaitSliceMs = 10;

ThreadHandle renderThread = nullptr;  // owned by the controlling thread
ThreadHandle loaderThread = nullptr;
CPlayMode* openMode = nullptr;
std::atomic<bool> rendering{false};
std::atomic<bool> loading{false};
bool resetRequested = false;  // guarded by the queue lock

RealtimeBlock* OldestBlock(RealtimeQueue& q) { return q.first.count > 0 ? &q.first : q.first.next; }

void ClearLocked(RealtimeQueue& q) {
  for (RealtimeBlock* b = q.first.next; b;) {
    RealtimeBlock* next = b->next;
    MemFree(b);
    b = next;
  }
  q.first.next = nullptr;
  q.first.readIndex = q.first.writeIndex = q.first.count = 0;
  q.total = 0;
  q.tail = &q.first;
}

bool PushLocked(RealtimeQueue& q, const PlayEvent& event) {
  if (q.tail->count >= kRealtimeBlockEvents) {
    auto* block = static_cast<RealtimeBlock*>(MemCalloc(1, sizeof(RealtimeBlock)));
    if (!block) return false;
    q.tail->next = block;
    q.tail = block;
  }
  RealtimeBlock* t = q.tail;
  t->events[t->writeIndex] = event;
  t->writeIndex = (t->writeIndex + 1) % kRealtimeBlockEvents;
  ++t->count;
  q.total += 1;
  return true;
}

// Takes the oldest event. An allocated block that runs dry is given back at once; it is
// always the first behind the static one, since events are taken in order.
PlayEvent PopLocked(RealtimeQueue& q) {
  RealtimeBlock* b = OldestBlock(q);
  const PlayEvent event = b->events[b->readIndex];
  b->readIndex = (b->readIndex + 1) % kRealtimeBlockEvents;
  --b->count;
  q.total -= 1;
  if (b != &q.first && b->count == 0) {
    q.first.next = b->next;
    if (q.tail == b) q.tail = &q.first;
    MemFree(b);
  }
  return event;
}

// The bank entry a note-on would sound, found as a voice start finds it; null when the
// channel plays the default instrument or nothing. Under the queue lock: the channel's
// bank and program change only there.
const BankEntry* NoteEntry(const SynthState& state, const PlayEvent& event) {
  if (event.channel >= kChannels) return nullptr;
  const ChannelState& ch = state.Channels[event.channel];
  const bool drum = (DrumChannelMask & ChannelBit(event.channel)) != 0;
  const BankSet& set = drum ? state.DrumSets : state.ToneBanks;
  int bank, index;
  if (drum) {
    bank = ch.Program;
    index = event.data1;
  } else {
    if (ch.Program == -1) return nullptr;
    bank = ch.Bank;
    index = ch.Program;
  }
  if (index < 0 || index > 127) return nullptr;
  const BankEntry* entry = bank >= 0 && bank < 128 && set.banks[bank] ? &set.banks[bank][index] : nullptr;
  if (!entry || !EntryInstrument(*entry)) entry = &set.bank0[index];
  return entry;
}

bool Due(uint32_t stamp, uint32_t clock) { return int32_t(stamp - clock) <= 0; }

}  // namespace

bool IsRealtimeRendering() { return rendering.load(std::memory_order_acquire); }
bool IsRealtimeLoading() { return loading.load(std::memory_order_acquire); }

void ClearRealtimeQueue() {
  std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
  ClearLocked(RealtimeEvents);
}

namespace {
// The change a producer waits to see applied between two mixing passes; guarded by the
// queue's lock.
const std::function<void()>* pendingChange = nullptr;
std::condition_variable changeApplied;

void ApplyPendingLocked() {
  if (!pendingChange) return;
  (*pendingChange)();
  pendingChange = nullptr;
  changeApplied.notify_all();
}
}  // namespace

void ApplyBetweenMixingPasses(const std::function<void()>& change) {
  std::unique_lock<std::mutex> lk(RealtimeEvents.lock);
  // One change at a time: a second producer waits for the first to be applied.
  changeApplied.wait(lk, [] { return pendingChange == nullptr; });
  if (!IsRealtimeRendering()) {
    change();
    return;
  }
  pendingChange = &change;
  changeApplied.wait(lk, [&] { return pendingChange != &change; });
}

void ResyncRealtime() {
  RealtimeQueue& q = RealtimeEvents;
  std::lock_guard<std::mutex> lk(q.lock);
  if (IsRealtimeRendering()) {
    ClearLocked(q);
    q.resync = 1;
    resetRequested = true;
  } else {
    Engine.SkipTo(0);
  }
}

int QueueRealtimeEvent(SynthEngine* engine, PlayEvent event) {
  RealtimeQueue& q = RealtimeEvents;
  // An end of song would render its whole tail under the lock; it has no place in a
  // live stream, nor have types the channel model does not know.
  if (event.type == 0 || event.type >= EndOfSong) return 0;
  if (event.type == NoteOn && IsRealtimeLoading()) {
    // Let the queue drain first, so the note cannot overtake what came before it.
    if (q.total > 0) {
      q.resync = 1;
      while (q.total > 0 && IsRealtimeRendering()) Sleep(kWaitSliceMs);
      event.time = timeGetTime();
    }
    const BankEntry* entry;
    {
      std::lock_guard<std::mutex> lk(q.lock);
      entry = NoteEntry(engine->State, event);
    }
    if (entry && entry->patchName && EntryInstrument(*entry) == INSTRUMENT_TO_LOAD) {
      while (IsRealtimeLoading() && EntryInstrument(*entry) == INSTRUMENT_TO_LOAD) Sleep(kWaitSliceMs);
      q.resync = 1;
      event.time = timeGetTime();
    }
  }
  if (event.type == SystemReset) q.resync = 1;
  std::lock_guard<std::mutex> lk(q.lock);
  if (event.time == 0) event.time = timeGetTime();
  return PushLocked(q, event) ? 1 : 0;
}

void SynthEngine::RealtimeRenderLoop() {
  RealtimeQueue& q = RealtimeEvents;
  PlayParams& p = Params;
  uint32_t e = timeGetTime();
  uint32_t advanced = 0;
  for (;;) {
    const int fragment = p.FragmentSamples << p.OverSampleShift;
    const uint32_t h = uint32_t(1000 / std::max(p.FragmentsPerSecond, 1));
    const double samplesPerMs = p.MixRate * 0.001;
    int g = fragment;
    uint32_t d = 0;
    bool toNextEvent = false;
    {
      std::lock_guard<std::mutex> lk(q.lock);
      if (resetRequested) {
        resetRequested = false;
        SkipTo(0);
      }
      ApplyPendingLocked();
      if (q.total > 0) {
        RealtimeBlock* b = OldestBlock(q);
        const uint32_t o = b->events[b->readIndex].time;
        if (Due(o, e)) {
          while (q.total > 0) {
            RealtimeBlock* head = OldestBlock(q);
            if (head->events[head->readIndex].time != o) break;
            ApplyEvent(PopLocked(q), 1);
          }
          e = o;
        }
        if (q.total > 0) {
          RealtimeBlock* head = OldestBlock(q);
          // An event stamped before the clock (a late producer) is due at once.
          const int32_t gap = std::max<int32_t>(int32_t(head->events[head->readIndex].time - e), 0);
          if (gap > kResyncGapMs) q.resync = 1;
          d = uint32_t(gap);
          g = int(std::min<double>(gap * samplesPerMs, double(fragment) + 1));
          toNextEvent = true;
        }
      }
    }
    int l = (p.StageStart ? (p.FragmentSamples - p.StagedSamples) << p.OverSampleShift : p.FragmentSamples) -
            p.MixedSamples;
    if (l < 1) l = 1;
    if (toNextEvent && g < l) {
      e += d;
      advanced += d;
    } else {
      // The fragment completes first.
      if (q.resync) {
        q.resync = 0;
        e = timeGetTime();
      } else {
        e -= advanced;
      }
      e += h;
      g = l;
      advanced = 0;
      // A file takes what it is given at once: played into one, the stream keeps to the
      // clock as a device would make it, or a few keys fill the disk.
      if (openMode && openMode->fileName) {
        const int32_t ahead = int32_t(e - timeGetTime());
        if (ahead > 0) Sleep(uint32_t(std::min<int32_t>(ahead, int32_t(h))));
      }
    }
    if (ComputeSamples(g) != ResultContinue) break;
  }
  std::lock_guard<std::mutex> lk(q.lock);
  ClearLocked(q);
  // From here a resync resets directly: nobody else would; a waiting change is applied now.
  resetRequested = false;
  rendering.store(false, std::memory_order_release);
  ApplyPendingLocked();
}

uint32_t RealtimeThreadProc(void* argument) {
  static_cast<SynthEngine*>(argument)->RealtimeRenderLoop();
  return 0;
}

uint32_t InstrumentLoaderThreadProc(void* argument) {
  static_cast<SynthEngine*>(argument)->State.LoadMarkedInstruments();
  loading.store(false, std::memory_order_release);
  return 0;
}

namespace {

void EndLoader(SynthEngine& engine) {
  InstrumentLoadAbort.store(1, std::memory_order_release);
  if (loaderThread) {
    WaitForThread(loaderThread, INFINITE);
    CloseThreadHandle(loaderThread);
    loaderThread = nullptr;
  }
  loading = false;
  engine.State.ReleaseAllInstruments();
  InstrumentLoadAbort.store(0, std::memory_order_release);
}

}  // namespace

int StartRealtime() {
  SynthEngine& engine = Engine;
  // One engine thread at a time: the player and the real-time mode share the state.
  if (engine.PlayerThread || renderThread) return -1;
  if (!engine.PrepareToPlay()) return -1;
  if (RealtimeOptions.markAllInstruments) engine.State.MarkAllInstruments();
  CPlayMode* mode = CurrentPlayMode;
  if (!mode) return -1;
  const int opened = mode->Open(&engine.Params);
  if (opened < 0) return opened;
  openMode = mode;

  loading = true;
  loaderThread = StartThread(InstrumentLoaderThreadProc, &engine, THREAD_PRIORITY_NORMAL);
  if (!loaderThread) loading = false;

  ClearRealtimeQueue();
  RealtimeEvents.resync = 0;
  engine.State.Gain = RealtimeOptions.gain;
  engine.State.AmpFactor = engine.State.Amplification * engine.State.Gain * 13.653333333333334;
  ResyncRealtime();

  rendering = true;
  renderThread = StartThread(RealtimeThreadProc, &engine, THREAD_PRIORITY_ABOVE_NORMAL);
  if (!renderThread) {
    rendering = false;
    EndLoader(engine);
    openMode->Close();
    openMode = nullptr;
    return -1;
  }
  engine.PlayerThread = renderThread;
  return 0;
}

void StopRealtime() {
  SynthEngine& engine = Engine;
  if (!renderThread) return;
  PostPlayCommand(CmdStop);
  WaitForThread(renderThread, INFINITE);
  CloseThreadHandle(renderThread);
  renderThread = nullptr;
  engine.PlayerThread = nullptr;
  EndLoader(engine);
  if (openMode) openMode->Close();
  openMode = nullptr;
}

void PlayTestNote(int drumSet, int key) {
  constexpr int kTestChannel = 9;  // MIDI channel 10 of the first port
  {
    std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
    Engine.State.Channels[kTestChannel].Bank = 0;
    Engine.State.Channels[kTestChannel].Program = drumSet;
  }
  const uint8_t note = uint8_t(std::clamp(key, 0, 127));
  if (IsRealtimeRendering()) QueueRealtimeEvent(&Engine, PlayEvent{0, NoteOn, kTestChannel, note, 127});
  Sleep(1000);
  if (IsRealtimeRendering()) QueueRealtimeEvent(&Engine, PlayEvent{0, NoteOff, kTestChannel, note, 0});
}

void PlayTestNote(int channel, int bank, int program, int key) {
  const bool onChannel = channel >= 0 && channel < kChannels;
  if (onChannel) {
    std::lock_guard<std::mutex> lk(RealtimeEvents.lock);
    Engine.State.Channels[channel].Bank = bank;
    Engine.State.Channels[channel].Program = program;
  }
  // A key outside the MIDI range has nothing to sound; the second passes all the same.
  const bool sounds = onChannel && key >= 0 && key < 128;
  const PlayEvent on{0, NoteOn, uint8_t(channel), uint8_t(key), 127},
      off{0, NoteOff, uint8_t(channel), uint8_t(key), 0};
  if (sounds && IsRealtimeRendering()) QueueRealtimeEvent(&Engine, on);
  Sleep(1000);
  if (sounds && IsRealtimeRendering()) QueueRealtimeEvent(&Engine, off);
}

VELMO_ENGINE_END
