/*
 * Carries a program's MIDI output to the server: modMessage receives the driver messages and turns
 * them into requests on the host's RequestClient. Open, close, reset and volume go through
 * SendPortCommand, which waits for a reply, while short and long messages are posted without
 * waiting. InitMidiClient has to run first, since without a client no request is sent. An open
 * port is a record from the host's allocator, whose address the program holds as its instance
 * value; MidiPortTable lists the records so that CloseAllMidiPorts can find those still open.
 */
#include "driver/mirello/midi_client.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/multimedia/multimedia.h"

namespace {

MidiClientHost host;

constexpr const char16_t kDeviceName[] = u"Sonvel MIDI Out";

std::mutex tableLock;
// Indexed by the port number the server gave out, 0 or 1. tableLock guards the slots and is not
// held while a request to the server runs.
MidiPortRecord* MidiPortTable[2] = {};
std::mutex reopenLock;  // one reopen at a time

void NotifyMidiClient(const MidiPortRecord* port, uint32_t message, uintptr_t param) {
  if (!port->callback) return;
  DriverCallback(uintptr_t(port->callback), port->openFlags,
                 reinterpret_cast<HDRVR>(uintptr_t(port->driverHandle)), message, uintptr_t(port->instance),
                 param, 0);
}

MIDIOUTCAPSW Capabilities() {
  MIDIOUTCAPSW caps{};
  caps.wMid = 0x4001;
  caps.wPid = 1;
  caps.vDriverVersion = 0x0100;
  std::memcpy(caps.szPname, kDeviceName, sizeof kDeviceName);
  caps.wTechnology = MOD_SYNTH;
  caps.wVoices = 256;
  caps.wNotes = 256;
  caps.wChannelMask = 0xFFFF;
  caps.dwSupport = 0;
  return caps;
}

uint32_t OpenMidiPort(uintptr_t* instanceOut, const MIDIOPENDESC* desc, uint32_t flags) {
  if (!instanceOut || !desc) return MMSYSERR_INVALPARAM;
  auto* port =
      static_cast<MidiPortRecord*>(host.allocate ? host.allocate(1, sizeof(MidiPortRecord)) : nullptr);
  if (!port) return MMSYSERR_NOMEM;
  port->callback = desc->dwCallback;
  port->instance = desc->dwInstance;
  port->driverHandle = reinterpret_cast<uintptr_t>(desc->hMidi);
  port->openFlags = flags;
  const uint32_t r = SendPortCommand(MODM_OPEN, 0, 0, &port->portIndex);
  // The number becomes an index into the two-slot table, so a higher one counts as a failed open
  // even when the server reported success.
  if (r != MMSYSERR_NOERROR || port->portIndex > 1) {
    host.release(port);
    return r != MMSYSERR_NOERROR ? r : MMSYSERR_ERROR;
  }
  SendPortCommand(MODM_RESET, port->portIndex, 0, nullptr);  // an open whose reset fails still succeeds
  // Notes which server knows this port; ReopenAfterServerChange compares it before data is sent.
  port->serverGeneration = host.client ? host.client->ServerGeneration() : 0;
  *instanceOut = reinterpret_cast<uintptr_t>(port);
  NotifyMidiClient(port, MOM_OPEN, 0);
  std::lock_guard lock(tableLock);
  MidiPortTable[port->portIndex] = port;
  return MMSYSERR_NOERROR;
}

uint32_t CloseMidiPort(MidiPortRecord* port) {
  {
    // The record leaves the table before it is released, so CloseAllMidiPorts cannot pick it up as
    // well. The slot is cleared only if it still holds this port, since after a server change
    // another port may have taken it.
    std::lock_guard lock(tableLock);
    if (port->portIndex < 2 && MidiPortTable[port->portIndex] == port)
      MidiPortTable[port->portIndex] = nullptr;
  }
  SendPortCommand(MODM_RESET, port->portIndex, 0, nullptr);
  SendPortCommand(MODM_CLOSE, port->portIndex, 0, nullptr);
  NotifyMidiClient(port, MOM_CLOSE, 0);
  host.release(port);
  return MMSYSERR_NOERROR;
}

// A port opened under a server that has since been replaced is unknown to the new one,
// which would let its data go to another program's parts and fall idle: it is opened
// again there first.
void ReopenAfterServerChange(const MidiPortRecord* record) {
  if (!host.client) return;
  auto* port = const_cast<MidiPortRecord*>(record);
  std::lock_guard lock(reopenLock);
  // Read once and before the open: if the server changes again meanwhile, the older number is
  // stored and the next message opens the port again. The comparison runs under the lock, so a
  // thread that waited for another's reopen finds the work done and returns.
  const uint32_t generation = host.client->ServerGeneration();
  if (port->serverGeneration == generation || host.client->ServerLost()) return;
  uint32_t index = 0;
  // On failure the old generation stays in the record, so the next message tries again.
  if (SendPortCommand(MODM_OPEN, 0, 0, &index) != MMSYSERR_NOERROR || index > 1) return;
  {
    std::lock_guard tl(tableLock);
    // A new server may number the ports differently. If ports 0 and 1 were open and the second
    // sends first, it gets 0 and takes that slot; when the first then gets 1, slot 0 is no longer
    // its own and must not be cleared.
    if (port->portIndex < 2 && MidiPortTable[port->portIndex] == port)
      MidiPortTable[port->portIndex] = nullptr;
    port->portIndex = index;
    MidiPortTable[index] = port;
  }
  port->serverGeneration = generation;
}

uint32_t SendShortMessage(const MidiPortRecord* port, uint32_t message) {
  if (!host.client) return MIDIERR_NOTREADY;
  // Has to come before the request is built, because it can change portIndex.
  ReopenAfterServerChange(port);
  RequestClient& client = *host.client;
  CommandBlock* block = client.AcquireCommandBlock(kBlockTimeoutMs);
  if (!block) return MIDIERR_NOTREADY;
  ShortMessageRequest request{uint8_t(port->portIndex), message};
  client.WritePayload(&request, sizeof request);
  return client.PostAsyncRequest(kShortMessage, sizeof request) == RequestResult::kDone ? MMSYSERR_NOERROR
                                                                                        : MIDIERR_NOTREADY;
}

uint32_t SendLongMessage(const MidiPortRecord* port, MIDIHDR* header) {
  // The header is the application's memory, and another of its threads may be polling the flags
  // for MHDR_DONE.
  std::atomic_ref<uint32_t> flags(header->dwFlags);
  if (!(flags.load() & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  ReopenAfterServerChange(port);
  uint32_t result = MIDIERR_NOTREADY;
  if (host.client && host.client->AcquireCommandBlock(kBlockTimeoutMs)) {
    RequestClient& client = *host.client;
    uint8_t* payload = RequestClient::Payload();
    payload[0] = uint8_t(port->portIndex);
    // The first payload byte is the port, which leaves one byte less for the data. The encoder
    // answers the size it needs even when that does not fit, so n separates three cases: 0 is
    // nothing to send and succeeds, too large is dropped as not ready, and the rest is posted.
    const size_t n = EncodeLongMessage(reinterpret_cast<const uint8_t*>(header->lpData),
                                       header->dwBufferLength, payload + 1, kPayloadBytes - 1);
    if (n == 0) {
      // Nothing is posted on this path, so the block has to be given back here.
      client.ReleaseCommandBlock();
      result = MMSYSERR_NOERROR;
    } else if (n > kPayloadBytes - 1) {
      client.ReleaseCommandBlock();
    } else if (client.PostAsyncRequest(kLongMessage, uint32_t(1 + n)) == RequestResult::kDone) {
      result = MMSYSERR_NOERROR;
    }
  }
  // The data went into the request: the buffer is the application's again at once.
  flags.store((flags.load() & ~MHDR_INQUEUE) | MHDR_DONE);
  // Sent also when the data could not be posted: the message only says that the buffer is free,
  // and the result says whether the data went out.
  NotifyMidiClient(port, MOM_DONE, reinterpret_cast<uintptr_t>(header));
  return result;
}

}  // namespace

size_t EncodeLongMessage(const uint8_t* data, size_t length, uint8_t* out, size_t outSize) {
  if (!data || length == 0) return 0;
  size_t at = 0;
  // Counts on past the end of out without writing there, so the caller learns the full size.
  auto put = [&](uint8_t b) {
    if (at < outSize) out[at] = b;
    ++at;
  };
  auto putAll = [&](const uint8_t* from, size_t n) {
    if (at < outSize) std::memcpy(out + at, from, std::min(n, outSize - at));
    at += n;
  };
  const uint8_t first = data[0];
  if (first == 0xF0) {
    // The count covers the bytes after F0 and is written in groups of seven bits, highest first,
    // with the top bit set on all but the last. F0 01 02 F7 becomes F0 03 01 02 F7; a count of 200
    // is written as 81 48.
    const size_t count = length - 1;
    if (count > 0x0FFFFFFF) return SIZE_MAX;  // beyond a four-group count: never fits
    put(0xF0);
    bool started = false;
    for (int shift = 21; shift >= 0; shift -= 7) {
      const uint8_t group = uint8_t(count >> shift & 0x7F);
      // Leading zero groups are left out, but the last one is always written, so a count of 0
      // still gives one byte.
      if (!started && group == 0 && shift > 0) continue;
      started = true;
      put(uint8_t(group | (shift > 0 ? 0x80 : 0)));
    }
    putAll(data + 1, count);
  } else if (first == 0xFF && length >= 2 && data[1] == 0x21) {
    // The input carries no length after FF 21, so a 1 is put in: FF 21 05 becomes FF 21 01 05.
    put(0xFF);
    put(0x21);
    put(0x01);
    putAll(data + 2, length - 2);
  } else if (first < 0xF0) {
    // Copied unchanged. A first byte that fits no branch, such as F7, leaves the size at 0, which
    // the caller takes as nothing to send.
    putAll(data, length);
  }
  return at;
}

// The copy is made without a lock, so it has to be finished before other threads use the functions
// here.
void InitMidiClient(const MidiClientHost& h) { host = h; }

uint32_t SendPortCommand(uint32_t code, uint64_t argument, uint64_t second, uint32_t* valueOut) {
  if (!host.client) return MMSYSERR_HANDLEBUSY;
  RequestClient& client = *host.client;
  CommandBlock* block = client.AcquireCommandBlock(kBlockTimeoutMs);
  if (!block) return MMSYSERR_HANDLEBUSY;
  PortControlRequest request{code, code == MODM_OPEN ? uint32_t(getpid()) : 0, argument, second};
  client.WritePayload(&request, sizeof request);
  if (client.PostSyncRequest(kPortControl, sizeof request, kReplyTimeoutMs) != RequestResult::kDone)
    return MMSYSERR_HANDLEBUSY;
  ControlReply reply;
  // The reply lies in the command block, so it is copied out before the block is released to the
  // next request.
  std::memcpy(&reply, block->reply.data, sizeof reply);
  client.ReleaseCommandBlock();
  if ((code == MODM_OPEN || code == MODM_GETVOLUME) && valueOut) *valueOut = uint32_t(reply.value);
  return reply.result;
}

void CloseAllMidiPorts() {
  for (int i = 0; i < 2; ++i) {
    MidiPortRecord* port;
    {
      std::lock_guard lock(tableLock);
      // The slot is emptied under the lock and the requests follow outside it, so a slow server
      // does not block other users of the table.
      port = MidiPortTable[i];
      if (!port) continue;
      port->callback = 0;  // no MOM_CLOSE at exit
      MidiPortTable[i] = nullptr;
    }
    SendPortCommand(MODM_RESET, port->portIndex, 0, nullptr);
    SendPortCommand(MODM_CLOSE, port->portIndex, 0, nullptr);
    host.release(port);
  }
}

extern "C" __attribute__((visibility("default"))) uint32_t modMessage(uint32_t deviceId, uint32_t message,
                                                                      uintptr_t instance, uintptr_t param1,
                                                                      uintptr_t param2) {
  if (deviceId != 0) return MMSYSERR_BADDEVICEID;
  // For MODM_OPEN this value is the address that receives the new record; for the messages that
  // use port it is the record itself.
  auto* port = reinterpret_cast<MidiPortRecord*>(instance);
  switch (message) {
    case MODM_GETNUMDEVS:
      return 1;
    case MODM_GETDEVCAPS: {
      if (!param1) return MMSYSERR_INVALPARAM;
      const MIDIOUTCAPSW caps = Capabilities();
      // Callers may pass a smaller structure, so no more than their stated size is copied.
      std::memcpy(reinterpret_cast<void*>(param1), &caps, std::min<size_t>(sizeof caps, param2 & 0xFFFF));
      return MMSYSERR_NOERROR;
    }
    case MODM_OPEN:
      return OpenMidiPort(reinterpret_cast<uintptr_t*>(instance),
                          reinterpret_cast<const MIDIOPENDESC*>(param1), uint32_t(param2));
    case MODM_CLOSE:
      return port ? CloseMidiPort(port) : MMSYSERR_INVALHANDLE;
    case MODM_PREPARE:
    case MODM_UNPREPARE:
      return MMSYSERR_NOTSUPPORTED;
    case MODM_DATA:
      return port ? SendShortMessage(port, uint32_t(param1)) : MMSYSERR_INVALHANDLE;
    case MODM_LONGDATA:
      if (!port || !param1) return MMSYSERR_INVALPARAM;
      return SendLongMessage(port, reinterpret_cast<MIDIHDR*>(param1));
    case MODM_RESET:
      return port ? SendPortCommand(MODM_RESET, port->portIndex, 0, nullptr) : MMSYSERR_INVALHANDLE;
    case MODM_GETVOLUME:
      return SendPortCommand(MODM_GETVOLUME, param1, param2, reinterpret_cast<uint32_t*>(param1));
    case MODM_SETVOLUME:
      return SendPortCommand(MODM_SETVOLUME, param1 & 0xFFFF, param2, nullptr);
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}
