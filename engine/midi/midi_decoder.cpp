// Decoding rules shared by the file reader and the live decoder.
#include "engine/midi/midi_decoder.h"

#include <cstring>

#include "engine/core/build_traits.h"

// Turns MIDI channel messages and system exclusive messages into PackedEvent values, with 0
// standing for no event. DecodeChannelMessage hands controllers to DecodeControlChange, which
// remembers the selected parameter number of each channel until a data entry uses it.
// DecodeSystemExclusive picks the GS, XG or universal decoder by the first byte, and a message
// that gives no event may leave a tag in the status text. They share one MidiDecodeState, so a
// stream has to be decoded in order.
VELMO_ENGINE_BEGIN

void MidiDecodeState::Reset() {
  // The status buffer and its size are left alone. Zeroed parameters mean RPN 0/0 with no NRPN
  // selected, so a data entry that arrives before any selection sets the bend range.
  port = 0;
  lastMaker = 1;
  std::memset(parameters, 0, sizeof parameters);
}

PackedEvent DecodeChannelMessage(MidiDecodeState& state, int kind, int channel, int data1, int data2) {
  data1 &= 0x7F;
  data2 &= 0x7F;
  switch (kind) {
    case 0:
      return PackEvent(NoteOff, channel, data1, data2);
    case 1:
      // By MIDI convention a note-on with velocity 0 ends the note, so later stages see it as a
      // plain NoteOff.
      return data2 ? PackEvent(NoteOn, channel, data1, data2) : PackEvent(NoteOff, channel, data1, 0);
    case 2:
      return PackEvent(KeyPressure, channel, data1, data2);
    case 3:
      return DecodeControlChange(state, channel, data1, data2);
    case 4:
      return PackEvent(ProgramChange, channel, data1);
    case 5:
      return PackEvent(ChannelPressure, channel, data1);
    case 6:
      return PackEvent(PitchWheel, channel, data1, data2);
    default:
      return 0;
  }
}

PackedEvent DecodeControlChange(MidiDecodeState& state, int channel, int controller, int value) {
  value &= 0x7F;
  switch (controller & 0x7F) {
    case 0:
      return PackEvent(BankSelect, channel, value);
    case 1:
      return PackEvent(Modulation, channel, value);
    case 7:
      return PackEvent(Volume, channel, value);
    case 10:
      return PackEvent(Pan, channel, value);
    case 11:
      return PackEvent(Expression, channel, value);
    case 64:
      return PackEvent(Sustain, channel, value);
    case 66:
      return PackEvent(Sostenuto, channel, value);
    case 91:
      return PackEvent(ReverbSend, channel, value);
    case 93:
      return PackEvent(ChorusSend, channel, value);
    case 120:
      return PackEvent(AllSoundsOff, channel, 0);
    case 121:
      return PackEvent(ResetControllers, channel, 0);
    // The omni mode messages 124 and 125 also silence held notes under the MIDI standard; the omni
    // setting itself is not passed on.
    case 123:
    case 124:
    case 125:
      return PackEvent(AllNotesOff, channel, 0);
    case 126:
      return PackEvent(MonoPoly, channel, 0);
    case 127:
      return PackEvent(MonoPoly, channel, 1);
    default:
      break;
  }
  // The controllers left over use the per-channel state, so the channel must be a valid index from
  // here on. Those handled above only pack it.
  if (channel < 0 || channel >= 64) return 0;
  ParameterNumberState& p = state.parameters[channel];
  switch (controller & 0x7F) {
    case 98:
    case 99:
      // Which NRPN was chosen is not stored. The flag alone makes later data entries do nothing,
      // until controller 100 or 101 selects an RPN again and clears it.
      p.nrpnSelected = 1;
      return 0;
    case 100:
      p.rpnLow = uint8_t(value);
      p.nrpnSelected = 0;
      return 0;
    case 101:
      p.rpnHigh = uint8_t(value);
      p.nrpnSelected = 0;
      return 0;
    case 6:
      if (p.nrpnSelected) return 0;
      // High and low halves form one key: 0/2 gives 2, coarse tuning. The RPN null selection
      // 127/127 gives 32639 and falls to the default, so data entries after it are ignored.
      switch (p.rpnHigh * 256 + p.rpnLow) {
        case 0:
          // The range is sent with an offset of 64, so 2 semitones become 66. Values from 64 up
          // would leave the seven-bit range and are held at 127.
          return PackEvent(BendRange, channel, value < 64 ? 64 + value : 127);
        case 1:
          return PackEvent(FineTune, channel, value);
        case 2:
          return PackEvent(CoarseTune, channel, value);
        default:
          return 0;
      }
    default:
      return 0;
  }
}

namespace {

// GS part numbers: block 0 is the rhythm part on MIDI channel 10.
constexpr int GsPartChannel(int block) { return block == 0 ? 9 : block <= 9 ? block - 1 : block; }

// The address is in m[4] to m[6] and the data starts at m[7]. Effects, master volume and resets
// are packed with a port, part settings with a channel counted across all ports.
PackedEvent DecodeGs(const MidiDecodeState& state, const uint8_t* m) {
  const int a1 = m[4], a2 = m[5], a3 = m[6], data = m[7];
  if (a1 == 0x00) return (a2 == 0x00 && a3 == 0x7F) ? PackEvent(SystemReset, state.port, Gs) : 0;
  if (a1 != 0x40 && a1 != 0x50 && a1 != 0x60 && a1 != 0x70) return 0;
  // The block byte addresses the ports after the current one; builds with fewer ports
  // fold the offset onto the ports they have.
  const int target = state.port + (a1 / 16 - 4) % kPorts;
  const int port = target % kPorts;
  if (a2 == 0x00) {
    if (a3 == 0x04) return PackEvent(MasterVolume, port, data);
    if (a3 == 0x7F) return PackEvent(SystemReset, port, Gs);
    return 0;
  }
  if (a2 == 0x01) {
    switch (a3) {
      case 0x30:
        return PackEvent(ReverbType, port, data);
      case 0x33:
        return PackEvent(ReverbLevel, port, data);
      case 0x34:
        return PackEvent(ReverbTime, port, data);
      case 0x38:
        return PackEvent(ChorusType, port, data);
      case 0x3A:
        return PackEvent(ChorusLevel, port, data);
      case 0x3B:
        return PackEvent(ChorusFeedback, port, data);
      default:
        return 0;
    }
  }
  // Settings for a whole port used the wrapped number above, but part messages do not wrap: an
  // offset of 1 from the last port gives kPorts and is dropped here.
  if (target >= kPorts) return 0;
  // With a2 = 0x10 and target 1 this is 9 + 16 = 25, the rhythm channel of the second port.
  const int channel = GsPartChannel(a2 & 0x0F) + 16 * target;
  if ((a2 & 0xF0) == 0x10) {
    switch (a3) {
      case 0x00:
        return PackEvent(ProgramChange, channel, m[8]);
      case 0x13:
        return PackEvent(MonoPoly, channel, data);
      case 0x15:
        return PackEvent(DrumPart, channel, data);
      case 0x16:
        return PackEvent(CoarseTune, channel, data);
      case 0x19:
        return PackEvent(Volume, channel, data);
      case 0x1A:
        return PackEvent(VelocitySense, channel, data);
      case 0x1C:
        return PackEvent(Pan, channel, data);
      case 0x21:
        return PackEvent(ChorusSend, channel, data);
      case 0x22:
        return PackEvent(ReverbSend, channel, data);
      default:
        return 0;
    }
  }
  if ((a2 & 0xF0) == 0x20 && a3 == 0x10) return PackEvent(BendRange, channel, data);
  return 0;
}

// Translates the two-byte XG type into the small numbers carried by ReverbType: 0x01 and 0x01 form
// 0x0101 and give 4. Pairs not listed fall back to 0.
int XgReverbType(int msb, int lsb) {
  switch (msb << 8 | lsb) {
    case 0x0100:
      return 3;
    case 0x0101:
      return 4;
    case 0x0201:
      return 1;
    case 0x0202:
      return 2;
    case 0x0400:
      return 5;
    default:
      return 0;
  }
}

int XgChorusType(int msb, int lsb) {
  switch (msb << 8 | lsb) {
    case 0x4101:
      return 1;
    case 0x4102:
      return 2;
    case 0x4108:
      return 3;
    case 0x4107:
      return 4;
    case 0x4300:
      return 5;
    default:
      return 0;
  }
}

PackedEvent DecodeXg(const MidiDecodeState& state, const uint8_t* m) {
  const int a1 = m[3], a2 = m[4], a3 = m[5], data = m[6];
  if (a1 == 0x00) {
    if (a3 == 0x04) return PackEvent(MasterVolume, state.port, data);
    if (a3 == 0x7E) return PackEvent(SystemReset, state.port, Xg);
    return 0;
  }
  if (a1 == 0x02) {
    if (a2 != 0x01) return 0;
    // The second type byte, m[7], is within the message because the caller accepts no XG message
    // shorter than 8 bytes.
    if (a3 == 0x00) return PackEvent(ReverbType, state.port, XgReverbType(data, m[7]));
    if (a3 == 0x20) return PackEvent(ChorusType, state.port, XgChorusType(data, m[7]));
    return 0;
  }
  if (a1 != 0x08) return 0;
  // XG parts map straight to channels, without the rhythm part shuffle of GS. A part number above
  // 15 runs on into the following ports: part 18 on port 1 gives 34, provided kChannels is larger.
  const int channel = 16 * state.port + a2;
  if (channel >= kChannels) return 0;
  switch (a3) {
    case 0x01:
      return PackEvent(PartBankSelect, channel, data);
    case 0x03:
      return PackEvent(ProgramChange, channel, data);
    case 0x05:
      return PackEvent(MonoPoly, channel, data);
    case 0x07:
      return PackEvent(DrumPart, channel, data);
    case 0x08:
      return PackEvent(CoarseTune, channel, data);
    case 0x0B:
      return PackEvent(Volume, channel, data);
    case 0x0C:
      return PackEvent(VelocitySense, channel, data);
    case 0x0E:
      return PackEvent(Pan, channel, data);
    case 0x12:
      return PackEvent(ChorusSend, channel, data);
    case 0x13:
      return PackEvent(ReverbSend, channel, data);
    case 0x23:
      return PackEvent(BendRange, channel, data);
    default:
      return 0;
  }
}

bool Starts(const uint8_t* m, uint32_t length, const uint8_t* prefix, uint32_t n) {
  // The length is tested first, so memcmp never reads past the end of a short message.
  return length >= n && std::memcmp(m, prefix, n) == 0;
}

PackedEvent DecodeUniversal(const MidiDecodeState& state, const uint8_t* m, uint32_t length) {
  static constexpr uint8_t kGmOn[] = {0x7E, 0x7F, 0x09, 0x01};
  static constexpr uint8_t kGm2On[] = {0x7E, 0x7F, 0x09, 0x03};
  static constexpr uint8_t kMasterVolume[] = {0x7F, 0x7F, 0x04, 0x01};
  static constexpr uint8_t kGlobalParameter[] = {0x7F, 0x7F, 0x04, 0x05, 0x01, 0x01, 0x01, 0x01};
  // The lengths include the closing F7: four prefix bytes and F7 make 5. The prefixes also fix the
  // second byte at 0x7F, the broadcast device number, so a message to one particular device gives
  // 0.
  if (length == 5) {
    if (Starts(m, length, kGmOn, 4)) return PackEvent(SystemReset, state.port, Gm);
    if (Starts(m, length, kGm2On, 4)) return PackEvent(SystemReset, state.port, Gm2);
  } else if (length == 7) {
    // Master volume arrives as a 14-bit value, low byte first; m[5] is the high seven bits, and
    // the fine part in m[4] is dropped.
    if (Starts(m, length, kMasterVolume, 4)) return PackEvent(MasterVolume, state.port, m[5]);
  } else if (length == 14 && Starts(m, length, kGlobalParameter, 8)) {
    if (m[8] == 1) return PackEvent(ReverbType, state.port, m[10]);
    if (m[8] == 2) return PackEvent(ChorusType, state.port, m[10]);
  }
  return 0;
}

const char* MakerTag(int maker) {
  switch (maker) {
    case 0x41:
      return ":SysEx:GS";
    case 0x43:
      return ":SysEx:XG";
    case 0x7F:
      return ":SysEx:GM2";
    default:
      return ":SysEx";
  }
}

}  // namespace

// Appends a tag only when the maker differs from the last one tagged, so a run of similar messages
// does not fill the status text. The maker is remembered even if there is no buffer or no room.
void TagSystemExclusive(MidiDecodeState& state, int maker) {
  if (maker == state.lastMaker) return;
  state.lastMaker = maker;
  if (!state.status || state.statusSize == 0) return;
  const char* tag = MakerTag(maker);
  // strnlen stops at the buffer size, so a text without a terminator counts as full and nothing is
  // appended.
  const size_t used = strnlen(state.status, state.statusSize);
  const size_t n = std::strlen(tag);
  // The strict comparison leaves room for the terminator, and a tag is written whole or not at
  // all. With 8 of 16 bytes used, ":SysEx" fits (14), but ":SysEx:GS" would need 17 and is left
  // out.
  if (used + n < state.statusSize) std::memcpy(state.status + used, tag, n + 1);
}

PackedEvent DecodeSystemExclusive(MidiDecodeState& state, const uint8_t* m, uint32_t length) {
  // Some writers repeat the F0 status inside the message.
  if (length > 0 && m[0] == 0xF0) {
    ++m;
    --length;
  }
  if (length == 0) return 0;
  const int maker = m[0];
  PackedEvent event = 0;
  if (maker == 0x41) {
    // The length test also protects the decoder, which reads up to m[8] without checks of its own.
    if ((length == 10 || length == 11) && (m[2] == 0x42 || m[2] == 0x45) && m[3] == 0x12)
      event = DecodeGs(state, m);
  } else if (maker == 0x43) {
    if ((length == 8 || length == 9) && m[2] == 0x4C) event = DecodeXg(state, m);
  } else {
    // A lone F7 is an empty message; returning here keeps it from being tagged or replacing
    // lastMaker.
    if (length == 1 && maker == 0xF7) return 0;
    event = DecodeUniversal(state, m, length);
  }
  if (!event) TagSystemExclusive(state, maker);
  return event;
}

VELMO_ENGINE_END
