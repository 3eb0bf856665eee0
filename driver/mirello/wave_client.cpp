/*
 * Plays an application's wave buffers through a server process: samples are copied into named
 * shared mappings and announced by requests, while opening, closing and control go out as
 * synchronous commands. WaveDeviceMessage is the entry for the driver messages. Every open stream
 * has a completion thread that waits on the stream's semaphore and hands buffers back in posting
 * order. The stream's recursive lock guards its buffer list and clock, and listLock guards the
 * list of open streams. InitWaveClient has to run before an open can succeed, and a stream with
 * buffers outstanding must be reset before it closes, unless its server has gone.
 */
#include "driver/mirello/wave_client.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/base.h"

namespace {

constexpr char16_t kDeviceName[] = u"Sonvel WAVE Out";
// A reset waits for the server to hand every buffer back; a server that is gone must not
// hold the application for ever.
constexpr uint32_t kResetWaitMs = 30000;

WaveClientHost host;
// Guards the streams list. Made by the first InitWaveClient and kept from then on;
// CloseAllPcmStreams takes null to mean that nothing was ever set up.
std::mutex* listLock = nullptr;
ClientPcmStream* streams = nullptr;

constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t Now() { return host.now ? host.now() : GetTickCount(); }

// A zero callback means there is nobody to tell; CloseAllPcmStreams clears it to silence a stream.
// The param is the WAVEHDR for WOM_DONE and 0 for WOM_OPEN and WOM_CLOSE.
void NotifyWaveClient(const ClientPcmStream* s, uint32_t message, uintptr_t param) {
  if (!s->shared.callback) return;
  DriverCallback(uintptr_t(s->shared.callback), uint32_t(s->shared.openFlags),
                 reinterpret_cast<HDRVR>(uintptr_t(s->shared.driverHandle)), message,
                 uintptr_t(s->shared.instance), param, 0);
}

WAVEOUTCAPSW Capabilities() {
  WAVEOUTCAPSW caps{};
  caps.wMid = 0x4001;
  caps.wPid = 2;
  caps.vDriverVersion = 0x0100;
  // Copies the terminator too: 15 characters and the zero make 32 bytes. What is left of szPname
  // is already zero.
  std::memcpy(caps.szPname, kDeviceName, sizeof kDeviceName);
  caps.dwFormats = 0xFFF;
  caps.wChannels = 2;
  caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
  return caps;
}

// The format of an open, from the application's record.
bool AcceptFormat(const WAVEFORMATEX* f, WaveFormatBytes* out) {
  if (!f) return false;
  if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // Only a record that says it carries the extensible fields is read that far.
    if (f->cbSize != 22) return false;
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
    // Samples must fill their container: 24 valid bits in a 32-bit sample are refused here.
    if (ext->wValidBitsPerSample != f->wBitsPerSample || std::memcmp(ext->SubFormat, kPcmSubFormat, 16) != 0)
      return false;
  } else if (f->wFormatTag != WAVE_FORMAT_PCM) {
    return false;
  }
  // Checked under the plain PCM tag, so that an extensible record passes the same test as an
  // ordinary one; its own tag is put back afterwards.
  WaveFormatBytes w{WAVE_FORMAT_PCM,    f->nChannels,   f->nSamplesPerSec,
                    f->nAvgBytesPerSec, f->nBlockAlign, f->wBitsPerSample};
  if (!IsPlayableWaveFormat(w)) return false;
  // The stream keeps the application's first 16 bytes, its own tag included.
  w.formatTag = f->wFormatTag;
  *out = w;
  return true;
}

// Takes the first outstanding buffer off the list and hands it back to the application,
// done; the stream's lock is held.
PostedBufferNode* CompleteFirstBuffer(ClientPcmStream* s) {
  // The list must not be empty. The node returned belongs to the caller, which keeps it for reuse
  // or releases it.
  PostedBufferNode* node = s->first;
  std::atomic_ref<uint32_t> flags(node->header->dwFlags);
  // A prepared, queued header goes from 0x12 (WHDR_INQUEUE and WHDR_PREPARED) to 0x03 (WHDR_DONE
  // and WHDR_PREPARED).
  flags.store((flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
  node->header->lpNext = nullptr;
  // Unlinked before the callback: a buffer posted from it joins the list behind.
  s->first = node->next;
  if (!s->first) s->last = nullptr;
  // Called with the stream's lock held. The lock is recursive, so the application can write the
  // next buffer from inside this callback.
  NotifyWaveClient(s, WOM_DONE, reinterpret_cast<uintptr_t>(node->header));
  return node;
}

// Takes one buffer off the list for each count of the semaphore. A count that finds the list empty
// ends the thread, which is how ClosePcmStream stops it.
uint32_t WaveCompletionThread(void* p) {
  auto* s = static_cast<ClientPcmStream*>(p);
  for (;;) {
    WaitForSingleObject(s->finishSemaphore, INFINITE);
    std::lock_guard<std::recursive_mutex> lk(*s->lock);
    PostedBufferNode* node = s->first;
    if (!node) return 0;  // released by close: nothing outstanding
    // Counted before the hand-back: once WOM_DONE is out the application may reuse or free the
    // header, and a position asked for in the callback should include this buffer.
    s->clock.bytesDone += node->header->dwBufferLength;
    CompleteFirstBuffer(s);
    // Looked at after the callback, which may have posted again; the stream is idle only if the
    // list is still empty.
    if (!s->first) s->idle->Set();
    // One finished node is kept with its mapping, so that the next buffer of the same length needs
    // no new one.
    if (!s->kept) {
      node->next = nullptr;
      s->kept = node;
    } else {
      ReleaseBufferNode(node);
    }
  }
}

// The server that opened the stream has gone: no buffer of it will ever complete.
bool Orphaned(const ClientPcmStream* s) {
  // Three signs: the server refused the stream's handle (ControlStream notes that), the connection
  // is lost, or another server has taken over. A stream opened under generation 3 is orphaned once
  // the client reports 4, although that server is alive.
  return s->unknownToServer || (host.client && (host.client->ServerLost() ||
                                                host.client->ServerGeneration() != s->serverGeneration));
}

// Hands every outstanding buffer back, done, as a reset does; for a stream whose server
// has gone, so that the program can close it.
void ReturnAllBuffers(ClientPcmStream* s) {
  // A write made from one of these callbacks is refused by WaveDeviceMessage while the stream is
  // orphaned, so the list runs empty.
  std::lock_guard<std::recursive_mutex> lk(*s->lock);
  while (s->first) ReleaseBufferNode(CompleteFirstBuffer(s));
  s->idle->Set();
}

// Maps a record the server writes, of at least bytes; null when there is none.
const void* MapServerRecord(const char* name, size_t bytes, HANDLE* mapping) {
  *mapping = OpenFileMappingA(DriverObjectName(name).c_str());
  if (!*mapping) return nullptr;
  // The size is checked first: a record shorter than expected would be read past its end.
  void* view = GetMappingSize(*mapping) >= bytes ? MapViewOfFile(*mapping, bytes) : nullptr;
  if (!view) {
    CloseHandle(*mapping);
    *mapping = nullptr;
  }
  return view;
}

// How much of the stream the device has played, from the server's records; false when
// they tell nothing (none, a server that has gone, or no device playing).
bool HeardBytes(ClientPcmStream* s, uint32_t* heard) {
  // On false WritePosition falls back on the stream's clock alone, so a missing record is no
  // error.
  if (!s->played || !s->heard || Orphaned(s)) return false;
  OutputPlayedRecord output;
  StreamHeardRecord stream;
  if (!ReadSequencedRecord(s->played, &output, sizeof output) ||
      !ReadSequencedRecord(s->heard, &stream, sizeof stream))
    return false;
  return HeardStreamBytes(output, stream, GetTickCount(), s->shared.format.blockAlign, heard);
}

// Also takes a half-built stream, since calloc left the unset fields null. The thread, the
// semaphore, the kept node and the place in the streams list are not handled here: the caller must
// have dealt with them.
void FreeStream(ClientPcmStream* s) {
  if (s->heard) UnmapViewOfFile(const_cast<StreamHeardRecord*>(s->heard));
  if (s->heardMapping) CloseHandle(s->heardMapping);
  if (s->played) UnmapViewOfFile(const_cast<OutputPlayedRecord*>(s->played));
  if (s->playedMapping) CloseHandle(s->playedMapping);
  if (s->idle) delete s->idle;
  if (s->lock) delete s->lock;
  std::free(s);
}

uint32_t OpenPcmStream(uintptr_t* instanceOut, const WAVEOPENDESC* desc, uint32_t flags) {
  WaveFormatBytes format;
  if (!desc || !AcceptFormat(desc->lpFormat, &format)) return WAVERR_BADFORMAT;
  // A query ends before anything is allocated or sent, and needs no place for the instance.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!instanceOut) return MMSYSERR_INVALPARAM;
  auto* s = static_cast<ClientPcmStream*>(std::calloc(1, sizeof(ClientPcmStream)));
  if (!s) return MMSYSERR_NOMEM;
  s->idle = new (std::nothrow) LocalEvent(false, true);
  s->lock = new (std::nothrow) std::recursive_mutex;
  if (!s->idle || !s->lock) {
    FreeStream(s);
    return MMSYSERR_NOMEM;
  }
  uint64_t id = 0;
  const uint32_t r = SendWaveCommand(WODM_OPEN, reinterpret_cast<uintptr_t>(&s->shared.streamId),
                                     reinterpret_cast<uintptr_t>(desc->hWave), &id, nullptr);
  if (r != MMSYSERR_NOERROR) {
    FreeStream(s);
    return r;
  }
  s->shared.streamId = id;
  s->serverGeneration = host.client->ServerGeneration();
  char name[64];
  // The server's objects are found by name: a prefix and the low 32 bits of the id in upper-case
  // hex, so id 26 ends in "1A".
  std::snprintf(name, sizeof name, "%s%X", kFinishSemaphorePrefix, uint32_t(id));
  s->finishSemaphore = OpenSemaphoreA(DriverObjectName(name).c_str());
  std::snprintf(name, sizeof name, "%s%X", kStreamHeardRecordPrefix, uint32_t(id));
  // Both records are optional. Without them the stream plays all the same and only its position is
  // less exact.
  s->heard = static_cast<const StreamHeardRecord*>(MapServerRecord(name, sizeof(StreamHeardRecord), &s->heardMapping));
  s->played = static_cast<const OutputPlayedRecord*>(
      MapServerRecord(kOutputPlayedRecordName, sizeof(OutputPlayedRecord), &s->playedMapping));
  if (s->finishSemaphore)
    s->completionThread = CreateThreadHandle(&WaveCompletionThread, s, THREAD_PRIORITY_HIGHEST);
  // Reached without a semaphore or without a thread. The server has already opened the stream by
  // now, so it is told to close it.
  if (!s->completionThread) {
    if (s->finishSemaphore) CloseHandle(s->finishSemaphore);
    SendWaveCommand(WODM_CLOSE, id, 0, nullptr, nullptr);
    FreeStream(s);
    return MMSYSERR_NOMEM;
  }
  s->active = true;
  // The thread is already running, but with an empty list it reads none of the fields set from
  // here on.
  s->shared.callback = desc->dwCallback;
  s->shared.instance = desc->dwInstance;
  s->shared.openFlags = flags;
  s->shared.driverHandle = reinterpret_cast<uintptr_t>(desc->hWave);
  // 1.0 in 16.16 fixed point; a reset returns to it.
  s->shared.playbackRate = 0x10000;
  s->shared.format = format;
  {
    std::lock_guard<std::mutex> lk(*listLock);
    s->nextStream = streams;
    streams = s;
  }
  *instanceOut = reinterpret_cast<uintptr_t>(s);
  // Sent once the instance is stored and the stream listed, so the callback can already use the
  // handle.
  NotifyWaveClient(s, WOM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

void Unlist(ClientPcmStream* s) {
  std::lock_guard<std::mutex> lk(*listLock);
  // Walks the links rather than the streams, so the head needs no case of its own; a stream that
  // is not listed changes nothing.
  for (ClientPcmStream** p = &streams; *p; p = &(*p)->nextStream)
    if (*p == s) {
      *p = s->nextStream;
      break;
    }
}

uint32_t ClosePcmStream(ClientPcmStream* s) {
  const bool orphaned = s->active && Orphaned(s);
  if (orphaned) ReturnAllBuffers(s);
  if (s->active) {
    std::lock_guard<std::recursive_mutex> lk(*s->lock);
    // Refused before anything is torn down, so the application can reset and close again. The lock
    // ends with this block because the completion thread needs it to see the empty list.
    if (s->first) return WAVERR_STILLPLAYING;
  }
  // The completion thread finds nothing outstanding and ends.
  ReleaseSemaphore(s->finishSemaphore, 1, nullptr);
  const bool ended = WaitForThread(s->completionThread, 1000) == WAIT_OBJECT_0;
  if (ended) {
    CloseThreadHandle(s->completionThread);
    CloseHandle(s->finishSemaphore);
  }
  ReleaseBufferNode(s->kept);
  s->kept = nullptr;
  if (s->active) {
    // The id is another server's; this one might have given it to someone else.
    if (!orphaned) SendWaveCommand(WODM_CLOSE, s->shared.streamId, 0, nullptr, nullptr);
    NotifyWaveClient(s, WOM_CLOSE, 0);
    Unlist(s);
  }
  // A completion thread still inside an application's callback keeps its record and
  // semaphore: it may still touch them.
  if (ended) FreeStream(s);
  return MMSYSERR_NOERROR;
}

uint32_t PostWaveBuffer(ClientPcmStream* s, WAVEHDR* header) {
  // Held to the end, so that the list has the order in which the server gets the requests; the
  // completion thread relies on that when it takes the first node. A buffer finished at once also
  // waits here until it is linked and marked.
  std::lock_guard<std::recursive_mutex> lk(*s->lock);
  const uint32_t length = header->dwBufferLength;
  PostedBufferNode* node = nullptr;
  // Same length: the mapping, its name and its number are used again, and only the samples are
  // copied anew.
  if (s->kept && s->kept->length == length) {
    node = s->kept;
  } else {
    ReleaseBufferNode(s->kept);
    node = static_cast<PostedBufferNode*>(std::calloc(1, sizeof(PostedBufferNode)));
    if (!node) {
      s->kept = nullptr;
      return MMSYSERR_NOMEM;
    }
    node->length = length;
    node->number = s->nextNumber++;
    // The name counts from one and the request from zero: the first buffer is number 0 and its
    // mapping is named with 1.
    WaveBufferMappingName(uint32_t(s->shared.streamId), node->number + 1, node->name);
    // An empty buffer gets no mapping, and the write fails with MMSYSERR_NOMEM.
    node->mapping = length ? CreateFileMappingA(length, DriverObjectName(node->name).c_str()) : nullptr;
    node->view = node->mapping ? MapViewOfFile(node->mapping, 0) : nullptr;
    if (!node->view) {
      ReleaseBufferNode(node);
      s->kept = nullptr;
      return MMSYSERR_NOMEM;
    }
  }
  s->kept = nullptr;
  node->header = header;
  node->next = nullptr;
  std::memcpy(node->view, header->lpData, length);

  RequestClient& client = *host.client;
  CommandBlock* block = client.AcquireCommandBlock(kBlockTimeoutMs);
  if (!block) {
    ReleaseBufferNode(node);
    return MMSYSERR_NOMEM;
  }
  WaveBufferRequest request{};
  request.bufferLength = length;
  request.bufferNumber = node->number;
  std::memcpy(&request.callback, &s->shared, sizeof s->shared);
  std::memcpy(request.mappingName, node->name, kWaveBufferMappingNameBytes);
  client.WritePayload(&request, sizeof request);
  // On failure the node was never linked and the header not marked as queued, so no completion is
  // owed for it.
  if (client.PostAsyncRequest(kWaveBuffer, sizeof request) != RequestResult::kDone) {
    ReleaseBufferNode(node);
    return MMSYSERR_NOMEM;
  }
  std::atomic_ref<uint32_t> flags(header->dwFlags);
  // A header played before goes from 0x03 to 0x12. Done under the lock, or the completion thread
  // could set WHDR_DONE first and have it wiped here.
  flags.store((flags.load() & ~WHDR_DONE) | WHDR_INQUEUE);
  if (s->clock.clockStart == 0) s->clock.clockStart = Now();
  s->clock.bytesPosted += length;
  // Going from empty to outstanding clears the idle event a reset waits for.
  if (!s->first) {
    s->idle->Reset();
    s->first = node;
  } else {
    s->last->next = node;
  }
  s->last = node;
  return MMSYSERR_NOERROR;
}

uint32_t WritePosition(ClientPcmStream* s, MMTIME* time, uint32_t size) {
  if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::recursive_mutex> lk(*s->lock);
  uint32_t position = WaveClockPosition(s->clock, Now(), s->shared.format.avgBytesPerSec);
  // The clock runs from the posting, ahead of the sound by the output's latency: the
  // position is never past what the device has played.
  uint32_t heard;
  // The smaller one wins: with the clock at 17640 bytes and 14112 heard, the position is 14112.
  if (HeardBytes(s, &heard) && heard < position) position = heard;
  uint32_t type = time->wType;
  const uint32_t value = WavePositionAs(&type, position, s->shared.format);
  // The type goes back along with the value, because WavePositionAs may change it and the
  // application must know the unit it got. The union's members share their start, so u.cb serves
  // for the other units as well.
  time->wType = type;
  time->u.cb = value;
  return MMSYSERR_NOERROR;
}

uint32_t ControlStream(ClientPcmStream* s, uint32_t message) {
  const bool orphaned = Orphaned(s);
  // An orphan's id is not sent, since the present server may have given it to another stream.
  const uint32_t r = orphaned ? uint32_t(MMSYSERR_NODRIVER)
                              : SendWaveCommand(message, s->shared.streamId, 0, nullptr, nullptr);
  if (r == MMSYSERR_INVALHANDLE) s->unknownToServer = true;
  // Orphaned is asked again because the server may have gone during the command, or just refused
  // the handle. Such a reset carries on; other failures are returned.
  if (r != MMSYSERR_NOERROR && !(message == WODM_RESET && (orphaned || Orphaned(s)))) return r;
  // A reset of a stream whose server has gone hands its buffers back here.
  if (r != MMSYSERR_NOERROR) ReturnAllBuffers(s);
  const uint32_t avg = s->shared.format.avgBytesPerSec;
  if (message == WODM_RESET) {
    bool outstanding;
    {
      std::lock_guard<std::recursive_mutex> lk(*s->lock);
      outstanding = s->first != nullptr;
    }
    // Waits without the lock, which the completion thread needs to hand the buffers back. When the
    // time runs out the reset goes on, and a close still finds the buffers outstanding.
    if (outstanding) s->idle->Wait(kResetWaitMs);
  }
  std::lock_guard<std::recursive_mutex> lk(*s->lock);
  if (message == WODM_PAUSE) PauseWaveClock(s->clock, Now(), avg, host.roundPause);
  if (message == WODM_RESTART) RestartWaveClock(s->clock, Now(), avg);
  if (message == WODM_RESET) {
    s->shared.playbackRate = 0x10000;
    ResetWaveClock(s->clock);
  }
  return MMSYSERR_NOERROR;
}

}  // namespace

void InitWaveClient(const WaveClientHost& h) {
  host = h;
  // A later call replaces the host but not the mutex, which open streams may be using.
  if (!listLock) listLock = new std::mutex;
}

uint32_t SendWaveCommand(uint32_t message, uint64_t argument, uint64_t second, uint64_t* idOut,
                         uint32_t* valueOut) {
  if (!host.client) return MMSYSERR_HANDLEBUSY;
  RequestClient& client = *host.client;
  CommandBlock* block = client.AcquireCommandBlock(kBlockTimeoutMs);
  if (!block) return MMSYSERR_HANDLEBUSY;
  WaveControlRequest request{};
  request.message = message;
  request.clientProcess = message == WODM_OPEN ? uint32_t(getpid()) : 0;
  request.argument = argument;
  request.second = second;
  client.WritePayload(&request, sizeof request);
  if (client.PostSyncRequest(kWaveControl, sizeof request, kReplyTimeoutMs) != RequestResult::kDone)
    return MMSYSERR_HANDLEBUSY;
  ControlReply reply{};
  // A reply too short to hold the record counts as MMSYSERR_ERROR. It is copied out before the
  // block is released for the next command.
  if (client.ReplyLength() >= sizeof reply)
    std::memcpy(&reply, block->reply.data, sizeof reply);
  else
    reply.result = MMSYSERR_ERROR;
  client.ReleaseCommandBlock();
  // The outputs are written on success only; after a failure the caller's values stand.
  if (reply.result == MMSYSERR_NOERROR) {
    if (message == WODM_OPEN && idOut) *idOut = reply.value;
    if ((message == WODM_GETPITCH || message == WODM_GETVOLUME) && valueOut)
      *valueOut = uint32_t(reply.value);
  }
  return reply.result;
}

uint32_t WaveDeviceMessage(uint32_t deviceId, uint32_t message, uintptr_t instance, uintptr_t param1,
                           uintptr_t param2) {
  if (deviceId != 0) return MMSYSERR_BADDEVICEID;
  // Not yet known to be a stream: for WODM_OPEN it is the place where the new instance is stored.
  // Messages that need no stream are therefore dealt with before the null check.
  auto* s = reinterpret_cast<ClientPcmStream*>(instance);
  switch (message) {
    case WODM_GETNUMDEVS:
      return 1;
    case WODM_GETDEVCAPS: {
      if (!param1) return MMSYSERR_INVALPARAM;
      const WAVEOUTCAPSW caps = Capabilities();
      // Copies no more than the caller's size, so a shorter record gets just the leading fields.
      std::memcpy(reinterpret_cast<void*>(param1), &caps,
                  param2 < sizeof caps ? size_t(param2) : sizeof caps);
      return MMSYSERR_NOERROR;
    }
    case WODM_OPEN:
      return OpenPcmStream(reinterpret_cast<uintptr_t*>(instance),
                           reinterpret_cast<const WAVEOPENDESC*>(param1), uint32_t(param2));
    case WODM_PREPARE:
    case WODM_UNPREPARE:
      return MMSYSERR_NOTSUPPORTED;  // the system prepares
  }
  if (!s) return MMSYSERR_INVALHANDLE;
  switch (message) {
    case WODM_CLOSE:
      return ClosePcmStream(s);
    case WODM_WRITE: {
      auto* header = reinterpret_cast<WAVEHDR*>(param1);
      if (!header) return MMSYSERR_INVALPARAM;
      std::atomic_ref<uint32_t> flags(header->dwFlags);
      // Keeps the low five bits, WHDR_DONE (0x01) to WHDR_INQUEUE (0x10), and drops whatever else
      // the application left there.
      flags.store(flags.load() & 0x1F);
      if (!(flags.load() & WHDR_PREPARED)) return WAVERR_UNPREPARED;
      if (flags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
      if (Orphaned(s)) return MMSYSERR_NODRIVER;  // it would never come back
      header->reserved = reinterpret_cast<uintptr_t>(s);
      return PostWaveBuffer(s, header);
    }
    case WODM_PAUSE:
    case WODM_RESTART:
    case WODM_RESET:
      return ControlStream(s, message);
    case WODM_GETPOS:
      return WritePosition(s, reinterpret_cast<MMTIME*>(param1), uint32_t(param2));
    case WODM_GETPITCH:
    case WODM_GETVOLUME: {
      uint32_t value = 0;
      const uint32_t r = SendWaveCommand(message, param1, param2, nullptr, &value);
      if (r == MMSYSERR_NOERROR && param1) *reinterpret_cast<uint32_t*>(param1) = value;
      return r;
    }
    case WODM_SETPITCH:
    case WODM_SETVOLUME:
    case WODM_BREAKLOOP:
      return SendWaveCommand(message, param1, param2, nullptr, nullptr);
    case WODM_GETPLAYBACKRATE:
      if (!param1) return MMSYSERR_INVALPARAM;
      *reinterpret_cast<uint32_t*>(param1) = s->shared.playbackRate;
      return MMSYSERR_NOERROR;
    case WODM_SETPLAYBACKRATE:
      // Nothing is sent now: the rate goes to the server with the next buffer posted, whose
      // request carries a copy of shared.
      s->shared.playbackRate = uint32_t(param1);
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

void CloseAllPcmStreams() {
  if (!listLock) return;
  for (;;) {
    ClientPcmStream* s;
    {
      std::lock_guard<std::mutex> lk(*listLock);
      // Takes the head anew each round, as ClosePcmStream unlists it. The lock is dropped before
      // that call because Unlist takes it too and it is not recursive.
      s = streams;
    }
    if (!s) break;
    {
      std::lock_guard<std::recursive_mutex> lk(*s->lock);
      // Released without WOM_DONE or a change to the headers. With a buffer left, ClosePcmStream
      // could refuse with WAVERR_STILLPLAYING, the stream would stay at the head and this loop
      // would not end.
      while (PostedBufferNode* node = s->first) {
        s->first = node->next;
        ReleaseBufferNode(node);
      }
      s->last = nullptr;
      s->shared.callback = 0;  // no WOM_CLOSE at exit
    }
    ClosePcmStream(s);
  }
}
