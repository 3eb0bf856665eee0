/*
 * Takes MIDI data and port commands on the command thread and turns them into engine events on a
 * player thread. QueueMidiData copies each payload into a node, links it at the tail and releases
 * a semaphore; MidiPlayerThread wakes, decodes the node and hands at most one event to the engine
 * while real-time rendering is on. The port mask steers both sides: it decides which opens succeed
 * and whether a node carries its client's port byte or leaves the decoder's port alone. Only the
 * queue links are shared under the lock; the decoder state belongs to the player thread.
 */
#include "driver/mirello/midi_server.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "driver/mirello/synth_server.h"
#include "engine/core/synth_engine.h"
#include "engine/play/realtime.h"
#include "engine/runtime/counting_semaphore.h"
#include "engine/runtime/runtime.h"
#include "platform/base/base.h"
#include "platform/kernel/threads.h"

VELMO_ENGINE_BEGIN

namespace {

uint32_t portMask = 0;     // command thread
HANDLE portOwner[2] = {};  // command thread: the process that opened each port, if known

void ForgetPortOwner(uint32_t port) {
  if (portOwner[port]) CloseHandle(portOwner[port]);
  portOwner[port] = nullptr;
}

std::mutex queueLock;
MidiQueueNode* queueFirst = nullptr;
MidiQueueNode* queueLast = nullptr;
CountingSemaphore* queueSemaphore = nullptr;
ThreadHandle playerThread = nullptr;
std::atomic<bool> stopping{false};

// Decoder state of the player thread.
MidiDecodeState liveState;
LiveRunningStatus liveRunning;

// Seven bits per byte, high bit set while more follow: 81 48 gives 1 << 7 | 0x48 = 200. Reading
// ends after four bytes or at n, whichever comes first, and data cut short yields the value
// gathered so far.
uint32_t ReadVarLen(const uint8_t* b, uint32_t n, uint32_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && *at < n; ++i) {
    const uint8_t c = b[(*at)++];
    value = value << 7 | (c & 0x7F);
    if (!(c & 0x80)) break;
  }
  return value;
}

void FreeQueuedNodes() {
  std::lock_guard lock(queueLock);
  while (queueFirst) {
    MidiQueueNode* next = queueFirst->next;
    MemFree(queueFirst);
    queueFirst = next;
  }
  // Without this the next append would link onto a freed node.
  queueLast = nullptr;
}

uint32_t MidiPlayerThread(void*) {
  SetFpuChopRounding();
  liveState.Reset();
  liveRunning = {};
  for (;;) {
    queueSemaphore->Acquire();
    // The node stays at the head of the queue while it is decoded without the lock; that works
    // because appends touch only the tail's next pointer and no other thread removes nodes
    // meanwhile.
    MidiQueueNode* node;
    {
      std::lock_guard lock(queueLock);
      node = queueFirst;
    }
    if (!node || stopping.load()) break;
    if (node->count > 0) {
      if (node->bytes[0] != kKeepPort) liveState.port = node->bytes[0] & (kPorts - 1);
      node->bytes[0] = 0;  // read as a delta time of 0
      // Decoded even when nothing is rendering, so that the port and running status stay current;
      // only the resulting event is dropped.
      const PackedEvent event = DecodeLiveMessage(liveState, liveRunning, node->bytes, node->count);
      if (event && IsRealtimeRendering()) QueueRealtimeEvent(&Engine, UnpackEvent(node->timeStamp, event));
    }
    {
      // The next pointer is read only now, under the lock: QueueMidiData may have linked a new
      // node onto this one during the decoding.
      std::lock_guard lock(queueLock);
      queueFirst = node->next;
      if (!queueFirst) queueLast = nullptr;
    }
    MemFree(node);
  }
  FreeQueuedNodes();  // ending: what is still queued goes unplayed
  return 0;
}

void ClosePort(CommandServer& server, uint32_t timeStamp, uint32_t port) {
  // Cleared before the port select below is queued: while bit 1 is set, QueueMidiData discards
  // such a select.
  portMask &= ~(1u << port);
  ForgetPortOwner(port);
  if (!(portMask & 2)) {
    static const uint8_t kBackToPort0[5] = {0, 0xFF, 0x21, 0x01, 0x00};
    QueueMidiData(timeStamp, kBackToPort0, sizeof kBackToPort0);
  }
  RaiseOutputIdleCount(server);
}

}  // namespace

void DropPortsOfEndedClients(CommandServer& server, uint32_t timeStamp) {
  for (uint32_t port = 0; port < 2; ++port) {
    if (!(portMask & (1u << port)) || !portOwner[port]) continue;
    // A zero time-out only polls: the process handle is signalled once the process has ended.
    if (WaitForSingleObject(portOwner[port], 0) != WAIT_OBJECT_0) continue;
    // What it left sounding on its parts stops as a reset would stop it.
    ResyncRealtime();
    ClosePort(server, timeStamp, port);
  }
}

PackedEvent DecodeLiveMessage(MidiDecodeState& state, LiveRunningStatus& running, const uint8_t* b,
                              uint32_t n) {
  uint32_t at = 0;
  while (at < n) {
    ReadVarLen(b, n, &at);  // the delta time: always 0 here
    if (at >= n) return 0;
    const uint8_t status = b[at++];
    if (status == 0xF0 || status == 0xF7) {
      const uint32_t length = ReadVarLen(b, n, &at);
      // Clamped to what is left: a stated length of 10 with 4 bytes remaining skips 4, and the
      // loop ends at n. A system-exclusive message cut short this way is skipped, not decoded.
      const uint32_t have = n - at < length ? n - at : length;
      if (status == 0xF0 && have == length && length > 0 && length < 256) {
        if (const PackedEvent e = DecodeSystemExclusive(state, b + at, length)) return e;
      }
      at += have;
      continue;
    }
    if (status == 0xFF) {
      if (at >= n) return 0;
      const uint8_t type = b[at++];
      const uint32_t length = ReadVarLen(b, n, &at);
      const uint32_t have = n - at < length ? n - at : length;
      if (type == 0x21 && length == 1 && have == 1) state.port = b[at] & 1;
      at += have;
      continue;
    }
    const int port = state.port & (kPorts - 1);
    int data1;
    if (status >= 0x80) {
      // Status 93 on port 1 gives kind 1 and channel 1 * 16 + 3 = 19.
      running.kind[port] = uint8_t(status >> 4 & 7);
      running.channel[port] = uint8_t(port * 16 + (status & 15));
      if (at >= n) return 0;
      data1 = b[at++];
    } else {
      // No status byte: this is already the first data byte, and the kind and channel last stored
      // for this port apply.
      data1 = status;
    }
    const int kind = running.kind[port];
    if (kind == 7) return 0;  // system common and real-time bytes: nothing to play
    int data2 = 0;
    // Program change (Cn) and channel pressure (Dn) carry a single data byte.
    if (kind != 4 && kind != 5) {
      if (at >= n) return 0;
      data2 = b[at++];
    }
    if (const PackedEvent e = DecodeChannelMessage(state, kind, running.channel[port], data1, data2))
      return e;
  }
  return 0;
}

bool StartMidiPlayer() {
  if (playerThread) return true;
  if (!queueSemaphore) queueSemaphore = new CountingSemaphore(0, 0x7FFFFFFF);
  stopping.store(false);
  playerThread = CreateThreadHandle(&MidiPlayerThread, nullptr, THREAD_PRIORITY_ABOVE_NORMAL);
  return playerThread != nullptr;
}

void StopMidiPlayer() {
  if (!playerThread) return;
  // Set before the release, so that the woken thread sees it even if nodes are still queued.
  stopping.store(true);
  queueSemaphore->Release();
  // After a time-out the thread handle and semaphore are kept, since the thread may still use
  // them.
  if (WaitForThread(playerThread, kMidiPlayerStopMs) == WAIT_OBJECT_0) {
    CloseThreadHandle(playerThread);
    playerThread = nullptr;
    // A fresh count for the next start: no release is left over.
    delete queueSemaphore;
    queueSemaphore = nullptr;
  }
}

uint32_t QueueMidiData(uint32_t timeStamp, const uint8_t* payload, uint32_t length) {
  if (length == 0) return 0;
  uint8_t port = kKeepPort;
  if (portMask & 2) {
    // With a second application on port 1, ports come from the opens, not from in-band
    // port selects.
    if (length == 5 && payload[1] == 0xFF && payload[2] == 0x21) return 0;
    // The client's port byte, held to the ports that exist.
    port = payload[0] <= 1 ? payload[0] : kKeepPort;
  }
  // Node and bytes share one allocation, so a single MemFree releases both.
  auto* node = static_cast<MidiQueueNode*>(MemAlloc(sizeof(MidiQueueNode) + length));
  if (!node) return 7;
  node->timeStamp = timeStamp;
  node->bytes = reinterpret_cast<uint8_t*>(node + 1);
  node->count = length;
  node->next = nullptr;
  std::memcpy(node->bytes, payload, length);
  node->bytes[0] = port;
  {
    std::lock_guard lock(queueLock);
    if (queueLast)
      queueLast->next = node;
    else
      queueFirst = node;
    queueLast = node;
  }
  // One release per node, made after linking, so the woken thread finds it.
  if (queueSemaphore) queueSemaphore->Release();
  return 0;
}

uint32_t HandlePortCommand(CommandServer& server, uint32_t timeStamp, const PortControlRequest& request,
                           ControlReply* reply) {
  const uint32_t argument = uint32_t(request.argument);
  switch (request.message) {
    case 3: {  // open
      // A client that died holding a port would keep it taken from everyone after it.
      DropPortsOfEndedClients(server, timeStamp);
      if ((portMask & 3) == 3) return 4;
      // The lowest free port: with only port 1 open, the next open gets port 0.
      const uint32_t port = (portMask & 1) ? 1 : 0;
      portMask |= 1u << port;
      ForgetPortOwner(port);
      // Without a process id the port has no owner, and DropPortsOfEndedClients passes over it.
      if (request.clientProcess) {
        portOwner[port] = OpenProcess(request.clientProcess);
        if (!portOwner[port]) {  // ended already: the port is not its
          portMask &= ~(1u << port);
          return 4;
        }
      }
      reply->value = port;
      // Balanced by the raise in ClosePort; the failing opens return before reaching it.
      LowerOutputIdleCount(server);
      return 0;
    }
    case 4: {  // close
      // Only a port that is open can be closed: a stray close changes no count.
      if (argument > 1 || !(portMask & (1u << argument))) return 0;
      ClosePort(server, timeStamp, argument);
      return 0;
    }
    case 9:  // reset
      // With both ports open, a reset of port 1 travels through the queue behind the data already
      // sent; other resets resync the engine directly.
      if ((portMask & 3) == 3 && argument == 1) {
        static const uint8_t kGmSystemOn[8] = {1, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        QueueMidiData(timeStamp, kGmSystemOn, sizeof kGmSystemOn);
      } else {
        ResyncRealtime();
      }
      return 0;
    case 10:  // get volume
      reply->value = TheSynthServer().MidiVolume;
      return 0;
    case 11: {  // set volume: the left channel's 16 bits
      const uint32_t volume = argument & 0xFFFF;
      if (volume != TheSynthServer().MidiVolume) {
        TheSynthServer().MidiVolume = volume;
        ApplyEffectiveAmplification();
      }
      return 0;
    }
    default:
      return 8;
  }
}

uint32_t PortOpenMask() { return portMask; }

const MidiQueueNode* FirstQueuedMidiNode() {
  std::lock_guard lock(queueLock);
  return queueFirst;
}

// Needs the player thread stopped, because the node it is decoding is still on the queue and would
// be freed here. Unlike ClosePort, it leaves the output idle count as it is.
void ResetMidiServer() {
  portMask = 0;
  ForgetPortOwner(0);
  ForgetPortOwner(1);
  FreeQueuedNodes();
}

VELMO_ENGINE_END
