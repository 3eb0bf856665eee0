#include "driver/mirello/wave_server.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "driver/mirello/request_client.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

namespace {

struct ServerStream;

struct MappedBufferNode {
  ServerStream* stream;
  uint32_t rate;  // 16.16, never 0
  uint32_t number;
  uint32_t mappedBytes;
  uint32_t clientBytes;  // the buffer's length, as the client counts it
  uint32_t credited;     // of those, how many its stream's record has counted as mixed
  WaveFormatBytes format;
  StreamMixState mix;
  HANDLE mapping;
  void* view;
  MappedBufferNode* next;
};

struct PendingEntry {
  WaveBufferRequest request;
  PendingEntry* next;
};

struct ServerStream {
  uint64_t id;  // what the client names the stream by; never an address
  uint64_t clientHandle;
  HANDLE finishSemaphore = nullptr;
  HANDLE clientProcess = nullptr;  // null: not watched
  std::atomic<bool> paused{false};
  std::atomic<int> references{1};  // the list's, and each waiter's outside the list lock
  std::mutex pendingLock;
  PendingEntry* pendingFirst = nullptr;
  PendingEntry* pendingLast = nullptr;
  LocalEvent idle{false, true};
  std::mutex linkLock;      // play-queue links and the reuse node
  std::mutex consumerLock;  // whoever consumes the play queue
  MappedBufferNode* first = nullptr;
  MappedBufferNode* last = nullptr;
  MappedBufferNode* reuse = nullptr;
  // Where the last mapped buffer's resampling ended (under the list lock): the next one
  // goes on from there, until a reset or a new output format.
  WaveMixCarry carry{};
  // What of the stream each fragment carried, for the client's position (under the
  // consumer lock): kept here and copied out whole, never read back from the mapping.
  HANDLE heardMapping = nullptr;
  StreamHeardRecord* heardShared = nullptr;
  StreamHeardRecord heard{};
  uint32_t heardTotal = 0;  // the stream's bytes mixed since the open or last reset
  ServerStream* next = nullptr;
};

struct WaveServer {
  WaveServerHooks hooks;
  std::mutex listLock;
  ServerStream* streams = nullptr;
  HANDLE serviceSemaphore = nullptr;
  ThreadHandle serviceThread = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<bool> outputRunning{false};
  ServerOutputFormat format{2, 44100, 176400, 4, 16};
  uint32_t fragmentMixBytes = 1764 * 8;
  uint32_t fragmentsPerSecond = 25;
  uint32_t nextId = 0;
  uint32_t generation = 0;
  HANDLE playedMapping = nullptr;
  OutputPlayedRecord* played = nullptr;
  std::mutex playedLock;  // the output's open, close and callback threads write it
};
WaveServer server;

void FreePending(ServerStream* s) {
  std::lock_guard<std::mutex> lk(s->pendingLock);
  while (PendingEntry* e = s->pendingFirst) {
    s->pendingFirst = e->next;
    std::free(e);
  }
  s->pendingLast = nullptr;
}

// The last reference frees the stream with everything it still holds. Buffers still
// queued are not finished: their client has closed or is gone.
void ReleaseStream(ServerStream* s) {
  if (s->references.fetch_sub(1) != 1) return;
  FreePending(s);
  while (MappedBufferNode* node = s->first) {
    s->first = node->next;
    ReleaseBufferNode(node);
  }
  ReleaseBufferNode(s->reuse);
  if (s->heardShared) UnmapViewOfFile(s->heardShared);
  if (s->heardMapping) CloseHandle(s->heardMapping);
  if (s->finishSemaphore) CloseHandle(s->finishSemaphore);
  if (s->clientProcess) CloseHandle(s->clientProcess);
  delete s;
}

// Under the list lock.
ServerStream* FindStream(uint64_t id) {
  for (ServerStream* s = server.streams; s; s = s->next)
    if (s->id == id) return s;
  return nullptr;
}

// Under the list lock.
void Unlink(ServerStream* s) {
  for (ServerStream** p = &server.streams; *p; p = &(*p)->next)
    if (*p == s) {
      *p = s->next;
      return;
    }
}

bool HasPending(ServerStream* s) {
  std::lock_guard<std::mutex> lk(s->pendingLock);
  return s->pendingFirst != nullptr;
}

// One release of the client's semaphore: its completion thread hands back the oldest
// buffer. The node is kept for the next buffer of the stream or released. Under the
// stream's consumer lock (or with the stream out of everyone else's reach).
void FinishWaveBuffer(ServerStream* s, MappedBufferNode* node) {
  ReleaseSemaphore(s->finishSemaphore, 1, nullptr);
  if (!node) return;
  std::lock_guard<std::mutex> lk(s->linkLock);
  if (s->first == node) {
    s->first = node->next;
    if (!s->first) s->last = nullptr;
  }
  node->next = nullptr;
  if (!s->reuse) {
    s->reuse = node;
  } else {
    ReleaseBufferNode(node);
  }
}

// Under the list lock: the stream cannot go while its buffer is mapped.
uint32_t MapWaveBuffer(ServerStream* s, const WaveBufferRequest& entry) {
  const uint32_t length = entry.bufferLength;
  MappedBufferNode* node = nullptr;
  {
    std::lock_guard<std::mutex> lk(s->linkLock);
    if (s->reuse && s->reuse->number == entry.bufferNumber && s->reuse->mappedBytes >= length) {
      node = s->reuse;
      s->reuse = nullptr;
    } else if (s->reuse && s->reuse->number <= entry.bufferNumber) {
      ReleaseBufferNode(s->reuse);
      s->reuse = nullptr;
    }
  }
  if (!node) {
    node = static_cast<MappedBufferNode*>(std::calloc(1, sizeof(MappedBufferNode)));
    if (!node) {
      FinishWaveBuffer(s, nullptr);  // the client still gets its buffer back
      return MMSYSERR_NOMEM;
    }
    node->stream = s;
    node->number = entry.bufferNumber;
    bool mapped = false;
    // The name is checked before use, so a request can open no other object; a mapping
    // shorter than the stated length is refused before anything is read from it.
    if (length && IsWaveBufferMappingName(entry.mappingName, sizeof entry.mappingName)) {
      char name[kWaveBufferMappingNameBytes];
      std::memcpy(name, entry.mappingName, sizeof name);
      node->mapping = OpenFileMappingA(DriverObjectName(name).c_str());
      if (node->mapping && GetMappingSize(node->mapping) >= length) {
        node->view = MapViewOfFile(node->mapping, length);
        node->mappedBytes = length;
        mapped = node->view != nullptr;
      }
    }
    if (!mapped) {
      FinishWaveBuffer(s, node);
      return MMSYSERR_NOMEM;
    }
  }
  node->rate = entry.playbackRate;
  node->format = entry.format;
  node->clientBytes = length;
  node->credited = 0;
  node->next = nullptr;
  if (!StartWaveMix(node->mix, server.format, static_cast<const uint8_t*>(node->view), length, entry.format,
                    entry.playbackRate, &s->carry)) {
    FinishWaveBuffer(s, node);
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard<std::mutex> ck(s->consumerLock);
  std::lock_guard<std::mutex> lk(s->linkLock);
  if (s->last) {
    // The buffer before this one ends toward this one's first frame.
    LinkWaveMix(s->last->mix, node->mix);
    s->last->next = node;
  } else {
    s->first = node;
  }
  s->last = node;
  return MMSYSERR_NOERROR;
}

MappedBufferNode* Head(ServerStream* s) {
  std::lock_guard<std::mutex> lk(s->linkLock);
  return s->first;
}

// The client bytes of a buffer that its mix so far stands for: whole frames, all of them
// once it is consumed, never fewer than counted already.
uint32_t CreditFor(const MappedBufferNode* node) {
  const StreamMixState& m = node->mix;
  if (m.outputLength == 0 || m.consumed >= m.outputLength) return node->clientBytes;
  uint32_t bytes = uint32_t(uint64_t(node->clientBytes) * m.consumed / m.outputLength);
  if (node->format.blockAlign > 1) bytes -= bytes % node->format.blockAlign;
  return std::max(bytes, node->credited);
}

// Under the stream's consumer lock: up to one fragment of the play queue. *credited gets
// the client bytes it stands for.
uint32_t ConsumeStream(ServerStream* s, int32_t* mix, uint32_t* credited) {
  uint32_t mixed = 0;
  *credited = 0;
  while (!s->paused.load() && mixed < server.fragmentMixBytes) {
    MappedBufferNode* node = Head(s);
    if (!node) break;
    const uint32_t left = node->mix.outputLength - std::min(node->mix.consumed, node->mix.outputLength);
    const uint32_t take = std::min(server.fragmentMixBytes - mixed, left);
    if (mix && take) MixClientStream(mix + mixed / 4, node->mix, take);
    node->mix.consumed += take;
    mixed += take;
    const uint32_t credit = CreditFor(node);
    *credited += credit - node->credited;
    node->credited = credit;
    if (node->mix.consumed >= node->mix.outputLength) FinishWaveBuffer(s, node);
  }
  return mixed;
}

// Under the stream's consumer lock: the stream's record marks what went into the fragment
// at place, and goes out to its client whole.
void MarkFragment(ServerStream* s, const OutputFragment& place, uint32_t bytes, uint32_t frames) {
  StreamHeardRecord& h = s->heard;
  if (h.count == 0 || h.generation != place.generation || h.rate != place.rate ||
      h.fragmentFrames != place.frames || int32_t(place.number - h.first) < 0 ||
      place.number - h.first >= 0x7FFFFFFF) {
    // Marks of another device open or format tell nothing about this one.
    h.generation = place.generation;
    h.rate = place.rate;
    h.fragmentFrames = place.frames;
    h.first = place.number;
  }
  // A number that comes again (the device refused the fragment) is marked anew.
  h.count = place.number - h.first + 1;
  h.marks[place.number % kStreamMarks] = StreamFragmentMark{place.number, s->heardTotal, bytes, frames};
  s->heardTotal += bytes;
  if (s->heardShared) WriteSequencedRecord(s->heardShared, &h, sizeof h);
}

// Under the stream's consumer lock: nothing of the stream has been mixed since.
void ClearMarks(ServerStream* s) {
  s->heard.count = 0;
  s->heardTotal = 0;
  if (s->heardShared) WriteSequencedRecord(s->heardShared, &s->heard, sizeof s->heard);
}

bool AnyPending() {
  std::lock_guard<std::mutex> lk(server.listLock);
  for (ServerStream* s = server.streams; s; s = s->next)
    if (HasPending(s)) return true;
  return false;
}

// Streams whose client process has ended are dropped with their buffers.
void DropDeadStreams() {
  int dropped = 0;
  {
    std::lock_guard<std::mutex> lk(server.listLock);
    for (ServerStream** p = &server.streams; *p;) {
      ServerStream* s = *p;
      if (s->clientProcess && WaitForSingleObject(s->clientProcess, 0) == WAIT_OBJECT_0) {
        *p = s->next;
        ReleaseStream(s);
        ++dropped;
      } else {
        p = &s->next;
      }
    }
  }
  for (int i = 0; i < dropped; ++i)
    if (server.hooks.streamClosed) server.hooks.streamClosed();
}

// The service thread's first step: one pending entry taken off and mapped. False when
// no stream had one.
bool TakePendingEntry() {
  std::lock_guard<std::mutex> lk(server.listLock);
  for (ServerStream* s = server.streams; s; s = s->next) {
    PendingEntry* e;
    {
      std::lock_guard<std::mutex> pk(s->pendingLock);
      e = s->pendingFirst;
    }
    if (!e) continue;
    if (e->request.driverHandle != 0) MapWaveBuffer(s, e->request);
    {
      std::lock_guard<std::mutex> pk(s->pendingLock);
      s->pendingFirst = e->next;
      if (!s->pendingFirst) {
        s->pendingLast = nullptr;
        s->idle.Set();
      }
    }
    std::free(e);
    return true;
  }
  return false;
}

// With the synthesizer output off, the clients' buffers still play out (silently) at the
// pace of real time, so that their completions come.
void DrainSilently() {
  uint32_t lastSweep = GetTickCount();
  while (!server.stopping.load() && !server.outputRunning.load() && !AnyPending()) {
    const uint32_t largest = MixClientStreams(nullptr);
    if (largest == 0) return;
    const uint32_t fragmentMs = 1000 / std::max<uint32_t>(server.fragmentsPerSecond, 1);
    Sleep(uint32_t(uint64_t(fragmentMs) * largest / std::max<uint32_t>(server.fragmentMixBytes, 1)));
    if (GetTickCount() - lastSweep >= kDeadClientSweepMs) {
      DropDeadStreams();
      lastSweep = GetTickCount();
    }
  }
}

uint32_t StreamServiceThread(void*) {
  uint32_t lastSweep = GetTickCount();
  while (!server.stopping.load()) {
    WaitForSingleObject(server.serviceSemaphore, kDeadClientSweepMs);
    if (server.stopping.load()) break;
    TakePendingEntry();
    if (GetTickCount() - lastSweep >= kDeadClientSweepMs) {
      DropDeadStreams();
      lastSweep = GetTickCount();
    }
    if (!server.outputRunning.load()) DrainSilently();
  }
  return 0;
}

uint32_t OpenStream(uint64_t clientHandle, uint32_t clientProcess, uint64_t* id) {
  auto* s = new (std::nothrow) ServerStream;
  if (!s) return MMSYSERR_NOMEM;
  s->clientHandle = clientHandle;
  if (clientProcess) {
    // A client that names no live process gets no stream: nobody would ever close it.
    s->clientProcess = OpenProcess(clientProcess);
    if (!s->clientProcess) {
      ReleaseStream(s);
      return MMSYSERR_INVALPARAM;
    }
  }
  // The id's low half names the completion semaphore; one that some process of an earlier
  // server still holds is skipped, so that no stale count can reach the new stream.
  for (int attempt = 0; attempt < 64 && !s->finishSemaphore; ++attempt) {
    uint32_t low = ++server.nextId;
    if (low == 0) low = ++server.nextId;
    char name[64];
    std::snprintf(name, sizeof name, "%s%X", kFinishSemaphorePrefix, low);
    HANDLE h = CreateSemaphoreA(0, 0x7FFFFFFF, DriverObjectName(name).c_str());
    if (h && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(h);
      continue;
    }
    if (!h) break;
    s->finishSemaphore = h;
    s->id = uint64_t(server.generation) << 32 | low;
  }
  if (!s->finishSemaphore) {
    ReleaseStream(s);
    return MMSYSERR_NOMEM;
  }
  // The record of what was mixed, named like the semaphore. Without it the client's
  // position runs by its clock alone.
  {
    char name[64];
    std::snprintf(name, sizeof name, "%s%X", kStreamHeardRecordPrefix, uint32_t(s->id));
    s->heardMapping = CreateFileMappingA(sizeof(StreamHeardRecord), DriverObjectName(name).c_str());
    if (s->heardMapping && GetMappingSize(s->heardMapping) >= sizeof(StreamHeardRecord))
      s->heardShared = static_cast<StreamHeardRecord*>(MapViewOfFile(s->heardMapping, sizeof(StreamHeardRecord)));
    ClearMarks(s);
  }
  {
    std::lock_guard<std::mutex> lk(server.listLock);
    ServerStream** p = &server.streams;
    while (*p) p = &(*p)->next;
    *p = s;
  }
  *id = s->id;
  if (server.hooks.streamOpened) server.hooks.streamOpened();
  return MMSYSERR_NOERROR;
}

// The stream of an id for the caller, who releases it: taken out of the list (its
// reference passes to the caller), or kept in it with a reference of the caller's. Null
// for an id that names no open stream.
ServerStream* ClaimStream(uint64_t id, bool unlink) {
  std::lock_guard<std::mutex> lk(server.listLock);
  ServerStream* s = FindStream(id);
  if (!s) return nullptr;
  if (unlink)
    Unlink(s);
  else
    s->references.fetch_add(1);
  return s;
}

uint32_t CloseStream(uint64_t id) {
  // Out of the list, nobody reaches it any more: pending entries are dropped with it
  // (there is nobody to hand them back to).
  ServerStream* s = ClaimStream(id, true);
  if (!s) return MMSYSERR_INVALHANDLE;
  ReleaseStream(s);
  if (server.hooks.streamClosed) server.hooks.streamClosed();
  return MMSYSERR_NOERROR;
}

uint32_t ResetStream(uint64_t id) {
  ServerStream* s = ClaimStream(id, false);
  if (!s) return MMSYSERR_INVALHANDLE;
  // Posted buffers first reach the play queue, so that all of them come back below.
  if (HasPending(s)) s->idle.Wait(kStreamIdleWaitMs);
  {
    std::lock_guard<std::mutex> lk(server.listLock);
    std::lock_guard<std::mutex> ck(s->consumerLock);
    while (MappedBufferNode* node = Head(s)) FinishWaveBuffer(s, node);
    s->carry.valid = 0;  // what comes after a reset starts afresh
    ClearMarks(s);
  }
  s->paused.store(false);
  ReleaseStream(s);
  return MMSYSERR_NOERROR;
}

uint32_t SetPaused(uint64_t id, bool paused) {
  std::lock_guard<std::mutex> lk(server.listLock);
  ServerStream* s = FindStream(id);
  if (!s) return MMSYSERR_INVALHANDLE;
  s->paused.store(paused);
  return MMSYSERR_NOERROR;
}

uint32_t DeviceCommand(uint32_t message, uint64_t argument, uint64_t second, uint64_t* value) {
  HWAVEOUT device = server.hooks.outputDevice ? server.hooks.outputDevice() : nullptr;
  if (!device) return MMSYSERR_HANDLEBUSY;
  switch (message) {
    case WODM_GETVOLUME: {
      uint32_t volume = 0;
      const uint32_t r = waveOutGetVolume(device, &volume);
      *value = volume;
      return r;
    }
    case WODM_SETVOLUME:
      return waveOutSetVolume(device, uint32_t(argument));
    case WODM_GETPITCH: {
      uint32_t pitch = 0;
      const uint32_t r =
          waveOutMessage(device, message, reinterpret_cast<uintptr_t>(&pitch), uintptr_t(second));
      *value = pitch;
      return r;
    }
    case WODM_SETPITCH:
    case WODM_BREAKLOOP:
      return waveOutMessage(device, message, uintptr_t(argument), uintptr_t(second));
    default:
      // Only the messages the device offers go to it: nothing a client names can make
      // the server's own device read or write through an address of the client's.
      return MMSYSERR_NOTSUPPORTED;
  }
}

}  // namespace

bool StartWaveServer(const WaveServerHooks& hooks) {
  if (server.serviceThread) return true;
  server.hooks = hooks;
  server.stopping.store(false);
  server.generation = GetTickCount() ^ uint32_t(std::rand());
  server.nextId = GetTickCount() * 2654435761u;
  server.serviceSemaphore = CreateSemaphoreA(0, 0x7FFFFFFF, nullptr);
  if (!server.serviceSemaphore) return false;
  {
    // The output's record: clients without it count their position by the clock alone.
    std::lock_guard<std::mutex> lk(server.playedLock);
    server.playedMapping = CreateFileMappingA(sizeof(OutputPlayedRecord), DriverObjectName(kOutputPlayedRecordName).c_str());
    if (server.playedMapping && GetMappingSize(server.playedMapping) >= sizeof(OutputPlayedRecord))
      server.played = static_cast<OutputPlayedRecord*>(MapViewOfFile(server.playedMapping, sizeof(OutputPlayedRecord)));
    if (server.played) {
      const OutputPlayedRecord none{};
      WriteSequencedRecord(server.played, &none, sizeof none);
    }
  }
  server.serviceThread = CreateThreadHandle(&StreamServiceThread, nullptr, THREAD_PRIORITY_ABOVE_NORMAL);
  if (!server.serviceThread) {
    CloseHandle(server.serviceSemaphore);
    server.serviceSemaphore = nullptr;
    return false;
  }
  return true;
}

void StopWaveServer() {
  if (!server.serviceThread) return;
  server.stopping.store(true);
  ReleaseSemaphore(server.serviceSemaphore, 1, nullptr);
  if (WaitForThread(server.serviceThread, kWaveServerStopMs) != WAIT_OBJECT_0) {
    // A thread that did not end keeps the streams and the semaphore it may still use.
    CloseThreadHandle(server.serviceThread);
    server.serviceThread = nullptr;
    return;
  }
  CloseThreadHandle(server.serviceThread);
  server.serviceThread = nullptr;
  std::lock_guard<std::mutex> lk(server.listLock);
  while (ServerStream* s = server.streams) {
    server.streams = s->next;
    ReleaseStream(s);
  }
  CloseHandle(server.serviceSemaphore);
  server.serviceSemaphore = nullptr;
  std::lock_guard<std::mutex> pk(server.playedLock);
  if (server.played) UnmapViewOfFile(server.played);
  server.played = nullptr;
  if (server.playedMapping) CloseHandle(server.playedMapping);
  server.playedMapping = nullptr;
}

void SetWaveOutputRunning(bool running) { server.outputRunning.store(running); }

void RescaleClientStreams(const ServerOutputFormat& previous) {
  // Under the list lock, as the mixer: every queued buffer against the new format.
  const uint64_t oldMix = uint64_t(previous.samplesPerSec) * previous.channels;
  const uint64_t newMix = uint64_t(server.format.samplesPerSec) * server.format.channels;
  for (ServerStream* s = server.streams; s; s = s->next) {
    std::lock_guard<std::mutex> ck(s->consumerLock);
    std::lock_guard<std::mutex> lk(s->linkLock);
    for (MappedBufferNode* n = s->first; n; n = n->next)
      RescaleWaveMix(n->mix, oldMix, newMix, server.format, n->format, n->rate);
    s->carry.valid = 0;
  }
}

void SetServerOutputFormat(const ServerOutputFormat& format, uint32_t fragmentFrames,
                           uint32_t fragmentsPerSecond) {
  std::lock_guard<std::mutex> lk(server.listLock);
  const ServerOutputFormat previous = server.format;
  server.format = format;
  server.fragmentMixBytes = fragmentFrames * format.MixFrameBytes();
  server.fragmentsPerSecond = fragmentsPerSecond;
  RescaleClientStreams(previous);
}

ServerOutputFormat CurrentServerOutputFormat() {
  std::lock_guard<std::mutex> lk(server.listLock);
  return server.format;
}

void HandleWaveControl(CommandServer&, const RequestView& request, ReplyWriter& reply) {
  ControlReply answer{};
  if (request.length < sizeof(WaveControlRequest)) {
    answer.result = MMSYSERR_INVALPARAM;
  } else {
    WaveControlRequest r;
    std::memcpy(&r, request.payload, sizeof r);
    switch (r.message) {
      case WODM_OPEN:
        answer.result = OpenStream(r.second, r.clientProcess, &answer.value);
        break;
      case WODM_CLOSE:
        answer.result = CloseStream(r.argument);
        break;
      case WODM_PAUSE:
      case WODM_RESTART:
        answer.result = SetPaused(r.argument, r.message == WODM_PAUSE);
        break;
      case WODM_RESET:
        answer.result = ResetStream(r.argument);
        break;
      default:
        answer.result = DeviceCommand(r.message, r.argument, r.second, &answer.value);
        break;
    }
  }
  reply.SetRecord(&answer, sizeof answer);
  reply.SetUsed(96);
}

namespace {

uint32_t AppendPending(ServerStream* s, const WaveBufferRequest& request) {
  auto* e = static_cast<PendingEntry*>(std::calloc(1, sizeof(PendingEntry)));
  if (!e) return MMSYSERR_NOMEM;
  e->request = request;
  {
    std::lock_guard<std::mutex> pk(s->pendingLock);
    if (!s->pendingFirst) {
      s->idle.Reset();
      s->pendingFirst = e;
    } else {
      s->pendingLast->next = e;
    }
    s->pendingLast = e;
  }
  ReleaseSemaphore(server.serviceSemaphore, 1, nullptr);
  return MMSYSERR_NOERROR;
}

}  // namespace

uint32_t QueueWaveBuffer(const RequestView& request) {
  if (request.length < sizeof(WaveBufferRequest)) return MMSYSERR_INVALPARAM;
  WaveBufferRequest entry;
  std::memcpy(&entry, request.payload, sizeof entry);
  std::lock_guard<std::mutex> lk(server.listLock);
  // Handle 0 stands for the first stream; every other request names its stream by id.
  ServerStream* s = entry.driverHandle == 0 ? server.streams : FindStream(entry.streamId);
  if (!s) return entry.driverHandle == 0 ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
  return AppendPending(s, entry);
}

void PostEmptyWaveEntry() {
  WaveBufferRequest entry{};
  std::lock_guard<std::mutex> lk(server.listLock);
  if (server.streams) AppendPending(server.streams, entry);
}

bool ClientStreamsExist() {
  std::lock_guard<std::mutex> lk(server.listLock);
  return server.streams != nullptr;
}

int ClientStreamCount() {
  std::lock_guard<std::mutex> lk(server.listLock);
  int n = 0;
  for (ServerStream* s = server.streams; s; s = s->next) ++n;
  return n;
}

uint32_t MixClientStreams(int32_t* mix, const OutputFragment* place) {
  std::lock_guard<std::mutex> lk(server.listLock);
  const uint32_t frameBytes = std::max<uint32_t>(server.format.MixFrameBytes(), 1);
  uint32_t largest = 0;
  for (ServerStream* s = server.streams; s; s = s->next) {
    std::lock_guard<std::mutex> ck(s->consumerLock);
    uint32_t credited;
    const uint32_t mixed = ConsumeStream(s, mix, &credited);
    largest = std::max(largest, mixed);
    if (place) MarkFragment(s, *place, credited, mixed / frameBytes);
  }
  return largest;
}

void PublishOutputPlayed(uint32_t generation, uint32_t played) {
  std::lock_guard<std::mutex> lk(server.playedLock);
  if (!server.played) return;
  const OutputPlayedRecord record{0, generation, played, GetTickCount()};
  WriteSequencedRecord(server.played, &record, sizeof record);
}
