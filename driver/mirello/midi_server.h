// The server's side of the MIDI device: the two ports of the engine and who holds them,
// the queue of MIDI data from the command thread to the MIDI player thread, and the
// live decoder that turns each queued request into one engine event for the real-time
// mode. The command thread queues and handles port control; the MIDI player thread alone
// takes nodes off the queue.
#pragma once
#include <cstdint>

#include "driver/mirello/command_block.h"
#include "driver/mirello/command_server.h"
#include "engine/midi/midi_decoder.h"

VELMO_ENGINE_BEGIN

// The port byte that keeps the decoder's current port.
constexpr uint8_t kKeepPort = 0xFF;

struct MidiQueueNode {
  uint32_t timeStamp;  // the client's request time, ms
  uint8_t* bytes;      // the port byte, then the MIDI data
  uint32_t count;
  MidiQueueNode* next;
};

// Running status of the live stream, one per port, kept from node to node.
struct LiveRunningStatus {
  uint8_t kind[kPorts] = {};
  uint8_t channel[kPorts] = {};
};

// The first playable event of one queued request, read as a track fragment: a delta time
// (the overwritten port byte), then channel messages (running status allowed), system-
// exclusive data with a variable-length count, or meta events (FF 21 with one data byte
// selects the port). 0 when the bytes yield no event; never reads past count.
PackedEvent DecodeLiveMessage(MidiDecodeState& state, LiveRunningStatus& running, const uint8_t* bytes,
                              uint32_t count);

// The queue lock, its semaphore and the MIDI player thread; false when any fails.
bool StartMidiPlayer();
// Wakes the player thread on an empty queue so that it ends; waits up to
// kMidiPlayerStopMs. What is still queued goes unplayed.
constexpr uint32_t kMidiPlayerStopMs = 1000;
void StopMidiPlayer();
// A ShortMessage or LongMessage payload (port byte first): 0, or 7 without memory.
uint32_t QueueMidiData(uint32_t timeStamp, const uint8_t* payload, uint32_t length);
// Port control: the reply's result; open writes the port index into reply->value.
uint32_t HandlePortCommand(CommandServer& server, uint32_t timeStamp, const PortControlRequest& request,
                           ControlReply* reply);
// Closes the ports whose client process has ended (command thread).
void DropPortsOfEndedClients(CommandServer& server, uint32_t timeStamp);
// Bit 0: port 0 open, bit 1: port 1 open.
uint32_t PortOpenMask();
// The oldest node still queued, or null (inspection while no player thread runs).
const MidiQueueNode* FirstQueuedMidiNode();
// Forgets the ports and empties the queue (a new server generation, tests).
void ResetMidiServer();

VELMO_ENGINE_END
