// MIDI-out devices on ALSA sequencer ports. One sequencer client per process, opened on
// first use; each open device gets a source port of its own, subscribed to the
// destination, and every message is delivered at once (no queue). The encoding of
// messages into sequencer events and the port filter are here for the tests as well.
#pragma once
#include <alsa/asoundlib.h>

#include <string>
#include <vector>

#include "platform/multimedia/midi_port_backend.h"

// A packed short message as a sequencer event (type and data only); false for a status
// byte that starts no short message (data bytes, system exclusive, undefined codes).
bool EncodeShortMessage(uint32_t message, snd_seq_event_t* event);

// The messages of a long buffer: each system-exclusive message (F0 up to its F7) as one
// event pointing into data, other complete messages as their short events; running status
// applies as on the wire. Stray data bytes and cut-off short messages are dropped.
std::vector<snd_seq_event_t> EncodeLongMessage(const uint8_t* data, size_t size);

struct SequencerPortRecord {
  int client = 0;
  int port = 0;
  unsigned capability = 0;  // SND_SEQ_PORT_CAP_...
  unsigned type = 0;        // SND_SEQ_PORT_TYPE_...
};

// Whether a port is listed as a device: writable by subscription, of a MIDI kind, not
// hidden, not the system client's and not our own.
bool IsListedPort(const SequencerPortRecord& port, int ownClient);

extern const MidiPortBackend AlsaMidiPortBackend;
