// Turning MIDI messages into engine events: channel messages, the controller table, the
// parameter-number and mono/poly controllers, and the GM, GM2, GS and XG system-exclusive
// messages. The file reader and the driver's live decoder share these rules. One
// MidiDecodeState belongs to one stream and one thread; it gives no messages.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/play_event.h"

VELMO_ENGINE_BEGIN

// An engine event as the decoders hand it on: the last four bytes of a PlayEvent
// (type, channel, data1, data2) in one word, type in the low byte. 0 means no event.
using PackedEvent = uint32_t;

constexpr PackedEvent PackEvent(int type, int channel, int data1, int data2 = 0) {
  return uint32_t(type & 0xFF) | uint32_t(channel & 0xFF) << 8 | uint32_t(data1 & 0xFF) << 16 |
         uint32_t(data2 & 0xFF) << 24;
}
constexpr int EventType(PackedEvent e) { return int(e & 0xFF); }
constexpr int EventChannel(PackedEvent e) { return int(e >> 8 & 0xFF); }
constexpr int EventData1(PackedEvent e) { return int(e >> 16 & 0xFF); }
constexpr int EventData2(PackedEvent e) { return int(e >> 24 & 0xFF); }
inline PlayEvent UnpackEvent(uint32_t time, PackedEvent e) {
  return PlayEvent{time, uint8_t(EventType(e)), uint8_t(EventChannel(e)), uint8_t(EventData1(e)),
                   uint8_t(EventData2(e))};
}
// The tempo (microseconds per quarter note) carried by a Tempo event.
constexpr uint32_t EventTempo(PackedEvent e) {
  return uint32_t(EventData1(e)) << 16 | uint32_t(EventData2(e)) << 8 | uint32_t(EventChannel(e));
}
constexpr PackedEvent PackTempo(uint32_t tempo) {
  return PackEvent(Tempo, int(tempo & 0xFF), int(tempo >> 16 & 0xFF), int(tempo >> 8 & 0xFF));
}

// Which parameter the data-entry controller of one channel sets.
struct ParameterNumberState {
  uint8_t nrpnSelected;
  uint8_t rpnLow;
  uint8_t rpnHigh;
};

struct MidiDecodeState {
  int port = 0;            // current port (the port meta event of a file; the stream's port live)
  int lastMaker = 1;       // maker byte of the last system-exclusive message that yielded nothing
  char* status = nullptr;  // text the maker tags are appended to; null: no tags
  uint32_t statusSize = 0;
  ParameterNumberState parameters[64] = {};

  void Reset();  // as at the start of a song: port 0, maker 1, registered parameter 0
};

// Channel message of kind 0-6 ((status >> 4) & 7) for channel port*16 + (status & 15);
// data bytes are taken modulo 128. Control changes go through DecodeControlChange.
PackedEvent DecodeChannelMessage(MidiDecodeState& state, int kind, int channel, int data1, int data2);

// Controller number and value (modulo 128) of one channel: the controller table first,
// then the parameter-number, data-entry and mono/poly controllers.
PackedEvent DecodeControlChange(MidiDecodeState& state, int channel, int controller, int value);

// One system-exclusive message: the bytes after F0 and its length count, length bytes of
// them (the closing F7 included). A message that yields no event leaves its maker's tag
// in the status text (see TagSystemExclusive).
PackedEvent DecodeSystemExclusive(MidiDecodeState& state, const uint8_t* message, uint32_t length);

// The tag of a message that yields nothing: appended when its maker differs from the
// last one remembered and the status text has room for it.
void TagSystemExclusive(MidiDecodeState& state, int maker);

VELMO_ENGINE_END
