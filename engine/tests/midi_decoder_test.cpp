// System-exclusive, parameter-number and mono/poly decoding, as the file reader and the
// live decoder see it.
#include "engine/midi/midi_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/midi_bytes.h"

namespace {

using smf::MidiTrack;

// One message and what decoding it must yield. Each case runs on a fresh state and status buffer,
// so the tag comes from this message alone.
struct SysExCase {
  const char* name;
  int port;
  std::vector<uint8_t> body;  // after F0 and the count, F7 included
  PackedEvent expected;       // 0: nothing
  const char* tag;            // status text afterwards
};

// Where a GS block addressed relative to port 0 lands in this build: the builds with fewer
// ports fold the block offset onto the ports they have.
constexpr int GsBlockPort(int offset) { return offset % kPorts; }

// A message that decodes leaves no tag; one that does not is tagged ":SysEx" plus the family its
// maker byte points to, such as ":GS" for 0x41 and ":XG" for 0x43. The lone F7 gives neither event
// nor tag.
TEST(SystemExclusive, DecodesOrTagsEachMessage) {
  // In the GS part addresses the low half of the middle byte picks the channel: 0x10 is channel
  // index 9, 0x11 is 0 and 0x1A is 10. The first address byte picks the port, 0x40 for the current
  // one and 0x70 three further on. Events for parts carry 16 * port + channel, those for a whole
  // port carry the port number.
  const SysExCase cases[] = {
      {"GM on", 0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}, PackEvent(SystemReset, 0, Gm), ""},
      {"GM2 on", 0, {0x7E, 0x7F, 0x09, 0x03, 0xF7}, PackEvent(SystemReset, 0, Gm2), ""},
      {"GM on, device 0x10", 0, {0x7E, 0x10, 0x09, 0x01, 0xF7}, 0, ":SysEx"},
      {"GM on after a repeated F0",
       0,
       {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
       PackEvent(SystemReset, 0, Gm),
       ""},
      {"a lone F7", 0, {0xF7}, 0, ""},
      {"master volume keeps the high byte",
       0,
       {0x7F, 0x7F, 0x04, 0x01, 0x11, 0x64, 0xF7},
       PackEvent(MasterVolume, 0, 0x64),
       ""},
      {"GM2 reverb type",
       0,
       {0x7F, 0x7F, 0x04, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x04, 0x00, 0x00, 0xF7},
       PackEvent(ReverbType, 0, 4),
       ""},
      {"GM2 chorus type",
       0,
       {0x7F, 0x7F, 0x04, 0x05, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0xF7},
       PackEvent(ChorusType, 0, 3),
       ""},
      {"GM2 global parameter of another slot",
       0,
       {0x7F, 0x7F, 0x04, 0x05, 0x01, 0x01, 0x01, 0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0xF7},
       0,
       ":SysEx:GM2"},
      {"GS reset",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
       PackEvent(SystemReset, 0, Gs),
       ""},
      {"GS reset of the next block",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x50, 0x00, 0x7F, 0x00, 0x31, 0xF7},
       PackEvent(SystemReset, GsBlockPort(1), Gs),
       ""},
      {"GS system mode",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7},
       PackEvent(SystemReset, 0, Gs),
       ""},
      {"GS model 0x45",
       0,
       {0x41, 0x10, 0x45, 0x12, 0x40, 0x00, 0x04, 0x50, 0x6C, 0xF7},
       PackEvent(MasterVolume, 0, 0x50),
       ""},
      {"GS rhythm part on block 0",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x02, 0x19, 0xF7},
       PackEvent(DrumPart, 9, 2),
       ""},
      {"GS block 1 is MIDI channel 1",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x19, 0x50, 0x00, 0xF7},
       PackEvent(Volume, 0, 0x50),
       ""},
      {"GS block 10 is MIDI channel 11",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x1C, 0x20, 0x00, 0xF7},
       PackEvent(Pan, 10, 0x20),
       ""},
      {"GS tone number takes its second byte",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x00, 0x08, 0x05, 0x00, 0xF7},
       PackEvent(ProgramChange, 0, 5),
       ""},
      {"GS bend range",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x21, 0x10, 0x4C, 0x00, 0xF7},
       PackEvent(BendRange, 0, 0x4C),
       ""},
      {"GS reverb macro",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7},
       PackEvent(ReverbType, 0, 4),
       ""},
      {"GS chorus feedback",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3B, 0x10, 0x00, 0xF7},
       PackEvent(ChorusFeedback, 0, 0x10),
       ""},
      {"GS part of block D from port 0",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x70, 0x10, 0x15, 0x01, 0x00, 0xF7},
       PackEvent(DrumPart, 9 + 16 * GsBlockPort(3), 1),
       ""},
      {"GS checksum is not checked",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7},
       PackEvent(SystemReset, 0, Gs),
       ""},
      {"GS with a wrong command byte",
       0,
       {0x41, 0x10, 0x42, 0x11, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
       0,
       ":SysEx:GS"},
      {"GS of an unknown address",
       0,
       {0x41, 0x10, 0x42, 0x12, 0x40, 0x02, 0x00, 0x00, 0x00, 0xF7},
       0,
       ":SysEx:GS"},
      {"XG on", 0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, PackEvent(SystemReset, 0, Xg), ""},
      {"XG master volume",
       0,
       {0x43, 0x10, 0x4C, 0x00, 0x33, 0x04, 0x40, 0xF7},
       PackEvent(MasterVolume, 0, 0x40),
       ""},
      {"XG reverb hall",
       0,
       {0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x00, 0xF7},
       PackEvent(ReverbType, 0, 3),
       ""},
      {"XG reverb of an unknown pair",
       0,
       {0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x02, 0xF7},
       PackEvent(ReverbType, 0, 0),
       ""},
      {"XG chorus",
       0,
       {0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, 0x41, 0x08, 0xF7},
       PackEvent(ChorusType, 0, 3),
       ""},
      {"XG part program",
       0,
       {0x43, 0x10, 0x4C, 0x08, 0x01, 0x03, 0x05, 0xF7},
       PackEvent(ProgramChange, 1, 5),
       ""},
      {"XG part bank",
       0,
       {0x43, 0x10, 0x4C, 0x08, 0x02, 0x01, 0x7F, 0xF7},
       PackEvent(PartBankSelect, 2, 127),
       ""},
      {"XG part mode", 0, {0x43, 0x10, 0x4C, 0x08, 0x03, 0x07, 0x02, 0xF7}, PackEvent(DrumPart, 3, 2), ""},
      {"XG part beyond the channels", 0, {0x43, 0x10, 0x4C, 0x08, 0x40, 0x0B, 0x10, 0xF7}, 0, ":SysEx:XG"},
      {"XG of a wrong model", 0, {0x43, 0x10, 0x4B, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 0, ":SysEx:XG"},
      {"another maker", 0, {0x42, 0x30, 0x28, 0x4E, 0x00, 0xF7}, 0, ":SysEx"},
  };
  for (const SysExCase& c : cases) {
    SCOPED_TRACE(c.name);
    char status[512] = "";
    MidiDecodeState state;
    state.status = status;
    state.statusSize = sizeof status;
    state.port = c.port;
    EXPECT_EQ(DecodeSystemExclusive(state, c.body.data(), uint32_t(c.body.size())), c.expected);
    EXPECT_STREQ(status, c.tag);
  }
}

// The list holds the pairs that select a type and near misses: a known MSB with another LSB, and a
// pair of the other effect, such as the chorus pair 0x41 0x01 sent to the reverb address, which
// gives 0.
TEST(SystemExclusive, XgEffectTypePairs) {
  // Effect type MSB and LSB of the XG effect block and the engine's type they select;
  // every other pair selects type 0.
  struct Pair {
    uint8_t address;  // 0x00 reverb, 0x20 chorus
    uint8_t msb, lsb;
    int type;
  };
  const Pair pairs[] = {
      {0x00, 0x01, 0x00, 3}, {0x00, 0x01, 0x01, 4}, {0x00, 0x02, 0x00, 0}, {0x00, 0x02, 0x01, 1},
      {0x00, 0x02, 0x02, 2}, {0x00, 0x04, 0x00, 5}, {0x00, 0x01, 0x02, 0}, {0x00, 0x03, 0x00, 0},
      {0x00, 0x04, 0x01, 0}, {0x00, 0x00, 0x00, 0}, {0x00, 0x41, 0x01, 0},

      {0x20, 0x41, 0x00, 0}, {0x20, 0x41, 0x01, 1}, {0x20, 0x41, 0x02, 2}, {0x20, 0x41, 0x08, 3},
      {0x20, 0x41, 0x07, 4}, {0x20, 0x43, 0x00, 5}, {0x20, 0x41, 0x03, 0}, {0x20, 0x42, 0x00, 0},
      {0x20, 0x43, 0x01, 0}, {0x20, 0x01, 0x01, 0},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << int(p.address) << ": " << int(p.msb) << " " << int(p.lsb));
    MidiDecodeState state;
    // The last port rather than the first, so in a build with several ports an event that lost its
    // port would not match.
    state.port = kPorts - 1;
    const uint8_t body[] = {0x43, 0x10, 0x4C, 0x02, 0x01, p.address, p.msb, p.lsb, 0xF7};
    // Type 0 is still an event that selects a type, unlike the bare 0 that stands for no event.
    EXPECT_EQ(DecodeSystemExclusive(state, body, sizeof body),
              PackEvent(p.address == 0 ? ReverbType : ChorusType, kPorts - 1, p.type));
  }
}

TEST(SystemExclusive, PortsFollowTheCurrentPortAndTheBuild) {
  MidiDecodeState state;
  // Starting from the last port makes a block offset of 1 reach past the end.
  state.port = kPorts - 1;
  const uint8_t gmOn[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(DecodeSystemExclusive(state, gmOn, 5), PackEvent(SystemReset, kPorts - 1, Gm));

  // A part on a block past the last port is ignored, a port-wide parameter wraps.
  if (kPorts > 1) {
    const uint8_t part[] = {0x41, 0x10, 0x42, 0x12, 0x50, 0x10, 0x15, 0x01, 0x00, 0xF7};
    EXPECT_EQ(DecodeSystemExclusive(state, part, 10), 0u);
    const uint8_t reset[] = {0x41, 0x10, 0x42, 0x12, 0x50, 0x00, 0x7F, 0x00, 0x00, 0xF7};
    // (kPorts - 1 + 1) % kPorts is 0: the reset reaches the first port.
    EXPECT_EQ(DecodeSystemExclusive(state, reset, 10), PackEvent(SystemReset, 0, Gs));
  }
  // XG parts count from the current port.
  const uint8_t xgPart[] = {0x43, 0x10, 0x4C, 0x08, 0x05, 0x0E, 0x30, 0xF7};
  // Part 5 of the last port: with two ports the channel is 16 * 1 + 5 = 21.
  EXPECT_EQ(DecodeSystemExclusive(state, xgPart, 8), PackEvent(Pan, 16 * (kPorts - 1) + 5, 0x30));
}

// The tag is added when the maker differs from the one before, so the second of two GS messages
// adds none and GS after XG adds its tag again.
TEST(SystemExclusive, TagsFollowTheMakerSequence) {
  const std::vector<uint8_t> gs = {0x41, 0x10, 0x42, 0x12, 0x40, 0x02, 0x00, 0x00, 0x00, 0xF7};
  const std::vector<uint8_t> xg = {0x43, 0x10, 0x4C, 0x70, 0x00, 0x00, 0x00, 0xF7};
  char status[512] = "";
  MidiDecodeState state;
  state.status = status;
  state.statusSize = sizeof status;
  for (const auto* m : {&gs, &gs, &xg, &gs}) DecodeSystemExclusive(state, m->data(), uint32_t(m->size()));
  EXPECT_STREQ(status, ":SysEx:GS:SysEx:XG:SysEx:GS");

  // Without room the tag is not appended, but the maker is remembered.
  char tight[10] = ":SysEx";
  MidiDecodeState full;
  full.status = tight;
  full.statusSize = sizeof tight;
  DecodeSystemExclusive(full, gs.data(), uint32_t(gs.size()));
  EXPECT_STREQ(tight, ":SysEx");
  EXPECT_EQ(full.lastMaker, 0x41);

  // No status text: nothing is written anywhere.
  MidiDecodeState silent;
  EXPECT_EQ(DecodeSystemExclusive(silent, gs.data(), uint32_t(gs.size())), 0u);
  EXPECT_EQ(silent.lastMaker, 0x41);
}

TEST(SystemExclusive, LongAndTruncatedMessagesInAFileOnlyTag) {
  // Reads the header only, which leaves no event array to free. The event count of 1 expected
  // below is the closing EndOfSong alone, because a tagged message adds no event.
  auto readWithStatus = [](const MidiTrack& track, char* status) {
    MidiFileInfo info{};
    info.rate = 44100;
    info.status = status;
    info.statusSize = 512;
    const int ok = ReadMidiBytes(SongBytes(0, 96, {track}), info, kReadFlagHeaderOnly);
    return std::make_pair(ok, info.eventCount);
  };
  // Apart from the maker byte and the closing F7 the body is filler, so the GS tag shows that the
  // maker byte decides it.
  std::vector<uint8_t> bulk(300, 0x10);
  bulk[0] = 0x41;
  bulk.back() = 0xF7;
  char status[512] = "";
  MidiTrack t;
  t.SysEx(0, bulk).EndOfTrack();
  EXPECT_EQ(readWithStatus(t, status), std::make_pair(1, 1));
  EXPECT_STREQ(status, ":SysEx:GS");

  bulk[0] = 0xF0;  // a repeated status byte is not dropped from a long message
  char status2[512] = "";
  MidiTrack t2;
  t2.SysEx(0, bulk).EndOfTrack();
  EXPECT_EQ(readWithStatus(t2, status2), std::make_pair(1, 1));
  EXPECT_STREQ(status2, ":SysEx");

  // A message cut short by the end of the data tags its maker; the read then fails.
  MidiTrack t3;
  t3.AutoEnd(false);
  // The count 0x20 promises 32 bytes and two follow, yet the maker 0x43 is among them.
  // AutoEnd(false) keeps the data ending here.
  t3.Event(0, {0xF0, 0x20, 0x43, 0x10});
  char status3[512] = "";
  EXPECT_EQ(readWithStatus(t3, status3).first, 0);
  EXPECT_STREQ(status3, ":SysEx:XG");
}

// The controllers in before are sent first on the same state, and none of them may yield an event.
struct ControllerCase {
  const char* name;
  std::vector<std::pair<int, int>> before;  // controller, value on channel 3
  int controller, value;
  PackedEvent expected;
};

TEST(Controllers, ParameterNumbersAndModes) {
  // Bend range adds 64 to the data value: 2 gives 66, and 64 would give 128 and is held at 127.
  // The tunes pass the value as it is. A state starts with parameter 0 selected, so data entry
  // without a selection is bend range. Controllers 101 and 100 select a registered parameter, 99
  // and 98 a non-registered one, after which data entry yields nothing until a registered number
  // comes.
  const ControllerCase cases[] = {
      {"data entry with no parameter number is bend range", {}, 6, 2, PackEvent(BendRange, 3, 66)},
      {"bend range stops at 127", {}, 6, 64, PackEvent(BendRange, 3, 127)},
      {"fine tune", {{101, 0}, {100, 1}}, 6, 70, PackEvent(FineTune, 3, 70)},
      {"coarse tune", {{101, 0}, {100, 2}}, 6, 62, PackEvent(CoarseTune, 3, 62)},
      {"null parameter", {{101, 127}, {100, 127}}, 6, 2, 0},
      {"other registered parameter", {{101, 0}, {100, 5}}, 6, 2, 0},
      {"non-registered parameter", {{99, 1}, {98, 2}}, 6, 2, 0},
      {"a registered number ends the NRPN", {{99, 1}, {98, 2}, {100, 0}}, 6, 2, PackEvent(BendRange, 3, 66)},
      {"selection alone yields nothing", {}, 101, 0, 0},
      {"mono", {}, 126, 5, PackEvent(MonoPoly, 3, 0)},
      {"poly", {}, 127, 0, PackEvent(MonoPoly, 3, 1)},
      {"omni off", {}, 124, 0, PackEvent(AllNotesOff, 3, 0)},
      {"omni on", {}, 125, 0, PackEvent(AllNotesOff, 3, 0)},
      {"bank select LSB is ignored", {}, 32, 1, 0},
      {"data entry LSB is ignored", {}, 38, 1, 0},
      {"sostenuto", {}, 66, 127, PackEvent(Sostenuto, 3, 127)},
  };
  for (const ControllerCase& c : cases) {
    SCOPED_TRACE(c.name);
    MidiDecodeState state;
    for (auto [controller, value] : c.before) EXPECT_EQ(DecodeControlChange(state, 3, controller, value), 0u);
    EXPECT_EQ(DecodeControlChange(state, 3, c.controller, c.value), c.expected);
  }
}

TEST(Controllers, ParameterNumbersArePerChannel) {
  MidiDecodeState state;
  DecodeControlChange(state, 0, 101, 0);
  DecodeControlChange(state, 0, 100, 2);
  // Channel 1 has selected nothing, so 3 becomes bend range 64 + 3 = 67, while channel 0 keeps
  // coarse tune.
  EXPECT_EQ(DecodeControlChange(state, 1, 6, 3), PackEvent(BendRange, 1, 67));
  EXPECT_EQ(DecodeControlChange(state, 0, 6, 3), PackEvent(CoarseTune, 0, 3));
  // Reset must drop the selection too, or a new song would start with the last one's parameter.
  state.Reset();
  EXPECT_EQ(DecodeControlChange(state, 0, 6, 3), PackEvent(BendRange, 0, 67));
}

// The second argument is the status byte's upper half without its top bit: 1 is note-on (0x9n), 3
// control change, 6 pitch wheel.
TEST(ChannelMessages, DataBytesAndZeroVelocity) {
  MidiDecodeState state;
  // Velocity 0 on a note-on ends the note.
  EXPECT_EQ(DecodeChannelMessage(state, 1, 4, 60, 0), PackEvent(NoteOff, 4, 60, 0));
  // Top bits are masked off: 0xBC & 0x7F is 60 and 0xE4 & 0x7F is 100.
  EXPECT_EQ(DecodeChannelMessage(state, 1, 4, 0xBC, 0xE4), PackEvent(NoteOn, 4, 60, 100));
  EXPECT_EQ(DecodeChannelMessage(state, 6, 0, 0x00, 0x40), PackEvent(PitchWheel, 0, 0, 64));
  EXPECT_EQ(DecodeChannelMessage(state, 3, 2, 123, 0), PackEvent(AllNotesOff, 2, 0));
  // 500000 is 0x07A120: the low byte goes in the channel's place, the high and middle bytes in the
  // data places.
  EXPECT_EQ(PackTempo(500000), PackEvent(Tempo, 0x20, 0x07, 0xA1));
  // All three bytes have their top bit set, so the round trip fails if one is cut to seven bits.
  EXPECT_EQ(EventTempo(PackTempo(0xABCDEF)), 0xABCDEFu);
}

}  // namespace
