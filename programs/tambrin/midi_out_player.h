// Tambrin's player: reads a Standard MIDI File into one time-ordered list of raw MIDI
// messages with millisecond times and plays it to a MIDI output device on its own thread,
// with sleep-based timing and a command mailbox polled between waits. The user interface
// writes only the mailbox (atomic exchange) and the resume event while a thread runs;
// the play list, the device id and the backend are set while none runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/build_traits.h"
#include "engine/core/relaxed.h"
#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/runtime/runtime.h"
#include "platform/kernel/threads.h"
#include "programs/tambrin/midi_out_backend.h"

VELMO_ENGINE_BEGIN

// One block of the heap: this header, then the inline data of a long event.
struct MidiOutEvent {
  uint32_t time;     // ticks while reading, milliseconds after conversion
  uint32_t port;     // 0 or 1
  uint32_t message;  // short: status | data1 << 8 | data2 << 16; long: the data length
  uint8_t* data;     // null for a short message
  MidiOutEvent* next;
};

// The driver's long-message limit: longer messages are dropped.
constexpr uint32_t kMidiOutLongLimit = 14304;
constexpr int kMidiOutHeaders = 4;

struct MidiOutHeaderRing {
  MidiOutHeader headers[kMidiOutHeaders] = {};
  bool inUse[kMidiOutHeaders] = {};  // handed to the device and not yet seen returned
};

class MidiOutPlayer {
 public:
  MidiOutPlayer();
  ~MidiOutPlayer();
  MidiOutPlayer(const MidiOutPlayer&) = delete;
  MidiOutPlayer& operator=(const MidiOutPlayer&) = delete;

  // Results as PlayResult: -1 not read, 0 read only, else 3, 5, 10 or 13.
  int PlayFile(const char* name, int play);
  int OpenDevice();
  void CloseDevice();
  void PlayListLoop();
  static uint32_t ThreadProc(void* player);
  // Starts the thread at above-normal priority and waits for it to begin; false when
  // a thread runs already or cannot be started.
  bool Start();
  // Waits for the thread's end (at most timeout ms, -1: without limit) and forgets it.
  void Join(int timeout = -1);
  bool IsRunning() const { return running.load(std::memory_order_acquire); }

  // Posts a PlayCommand word (low byte the code, upper 24 bits the value).
  void Post(int code, int value = 0) { mailbox.exchange((value << 8) | code); }

  // Messages go to the engine's message sink type; level above 3 shows nothing.
  void Message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Show(const char* text);

  // ---- state, in the order the user interface knows it ----
  PlayList playList;
  int repeat = 0;
  int random = 0;
  ThreadHandle thread = nullptr;
  LocalEvent resumeEvent{false, false};
  MidiOutEvent* head = nullptr;
  MidiOutHeaderRing ring;
  int32_t deviceId = -1;  // -1: the preferred device
  bool deviceOpen = false;
  int nextHeader = 0;
  Relaxed<int32_t> mailbox = 0;
  Relaxed<int32_t> positionSeconds = 0;
  Relaxed<int32_t> songSeconds = 0;
  Relaxed<int32_t> songsStarted = 0;  // songs that began to play since the start
  uint32_t readPort = 0;
  uint32_t readStatus = 0;
  uint32_t readTick = 0;
  MappedFile file;
  double msPerTickPerMicrosecond = 0;
  double ticksPerSecond = 0;  // SMPTE division: ticks of fixed length, tempo ignored
  uint32_t latestTick = 0;    // the latest tick read so far, where a format-2 track starts
  // Each track read is one run in tick order; the runs are merged once at the end.
  std::vector<MidiOutEvent*> readRuns;
  uint8_t runningStatus[2] = {};  // kind << 4 | channel, per port, reset for each track
  std::string fileName;

  // ---- where the player meets the outside ----
  MidiOutBackend* backend = nullptr;
  MessageSink* sink = nullptr;  // null: standard error
  void* owner = nullptr;        // the window that owns message boxes
  std::string caption = "Tambrin";
  uint32_t (*clock)() = nullptr;         // null: timeGetTime
  void (*sleep)(uint32_t ms) = nullptr;  // null: Sleep
  // Called on the player thread when a song starts playing (the window title follows it).
  void (*songStarted)(void* context, const char* fileName) = nullptr;
  void* songStartedContext = nullptr;

  // ---- timing state of the song that plays ----
  uint32_t clockBase = 0;
  int32_t sleptInSlice = 0;
  int32_t positionMs = 0;
  int32_t seekTarget = 0;
  uint32_t lastPortSelected = 0;
  uint8_t lastKind[2] = {};
  MidiOutEvent* nextEvent = nullptr;
  int32_t songLengthMs = 0;

  // Exposed for tests of the reader and the timing.
  int ReadHeader();
  int ReadTrack(int append);
  // Appends the event read to the run whose last event is *tail.
  int ReadEvent(MidiOutEvent** tail);
  void MergeRuns();
  void ToMilliseconds(uint32_t division);
  void FreeList();
  void Rewind(int32_t targetMs);
  int WaitUntil(int32_t deltaMs);
  int SendEvent(MidiOutEvent* event, bool sounding);
  // After a song's last event: the releases of its last notes and the effects sound on
  // for this long before the next song's reset or the device's close would cut them.
  static constexpr uint32_t kRingOutMs = 2000;
  // That wait, in slices that look at the mailbox: stop, previous and next end it with
  // their code; a pause ends it and is left for the next song; seeking has nothing to do.
  int RingOut(uint32_t ms);

 private:
  std::atomic<bool> running{false};
  uint32_t Now() const;
  void Nap(uint32_t ms) const;
  void SelectPort(uint32_t port);
  void SendLong(const uint8_t* bytes, uint32_t n);
  void SendShort(uint32_t port, uint32_t message);
  bool Superseded(const MidiOutEvent* event) const;
  MidiOutEvent* NewEvent(uint32_t dataBytes);
  int ReadVarLen(uint32_t* value);
  bool Skip(uint32_t n);
};

VELMO_ENGINE_END
