// The MIDI device's pieces on their own: the long-data encoding, the server's ports and
// queue, the live decoder, and the configuration record from a client held to the
// driver's ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/mirello/midi_client.h"
#include "driver/mirello/midi_server.h"
#include "driver/mirello/synth_server.h"

namespace {

// EncodeLongMessage returns the length it needs even when that exceeds the room, so the result is
// cut to the room before use and an overflow shows as the single byte EE.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& in, size_t room = 20000) {
  std::vector<uint8_t> out(room);
  const size_t n = EncodeLongMessage(in.data(), in.size(), out.data(), out.size());
  out.resize(std::min(n, room));
  if (n > room) out.assign(1, 0xEE);  // does not fit
  return out;
}

// `total` counts both F0 and F7 and must be at least 2; the filler 0x11 is a plain data byte,
// below 0x80.
std::vector<uint8_t> SysEx(size_t total) {
  std::vector<uint8_t> m(total, 0x11);
  m.front() = 0xF0;
  m.back() = 0xF7;
  return m;
}

TEST(LongMessageEncoding, CountsAndForms) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    std::vector<uint8_t> head;  // the first bytes expected
    size_t length;              // the whole encoded length
  };
  // After F0 comes the count of the bytes that follow, F7 included, in groups of seven bits with
  // the high bit set on all but the last. For 200 bytes that is 199 = 1 * 128 + 71, so 81 47, and
  // 1 + 2 + 199 = 202 in all. 128 is the first count to need two bytes and 16384 the first to need
  // three. A port select gains its length byte, channel messages pass unchanged, and what can't be
  // sent gives 0.
  const std::vector<Case> cases = {
      {"GM on", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 7},
      {"200 bytes", SysEx(200), {0xF0, 0x81, 0x47, 0x11}, 1 + 2 + 199},
      {"128 after F0", SysEx(129), {0xF0, 0x81, 0x00, 0x11}, 1 + 2 + 128},
      {"16384 after F0", SysEx(16385), {0xF0, 0x81, 0x80, 0x00, 0x11}, 1 + 3 + 16384},
      {"port select", {0xFF, 0x21, 0x01}, {0xFF, 0x21, 0x01, 0x01}, 4},
      {"channel messages", {0x90, 0x3C, 0x7F, 0x3E, 0x40}, {0x90, 0x3C, 0x7F, 0x3E, 0x40}, 5},
      {"other meta", {0xFF, 0x51, 0x03}, {}, 0},
      {"song position", {0xF2, 0x00, 0x00}, {}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> out = Encode(c.in);
    EXPECT_EQ(out.size(), c.length) << c.what;
    // Stops before std::equal could read past a result shorter than the expected head.
    ASSERT_GE(out.size(), c.head.size()) << c.what;
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), out.begin())) << c.what;
  }
  // Too large for the room: told, and nothing written past it.
  std::vector<uint8_t> room(100, 0xAB);
  // Needs 1 + 2 + 14303 = 14306 bytes but is told of 90 in a buffer of 100, so room[90] is the
  // first byte it must leave alone.
  const std::vector<uint8_t> big = SysEx(14304);
  EXPECT_GT(EncodeLongMessage(big.data(), big.size(), room.data(), 90), 90u);
  EXPECT_EQ(room[90], 0xAB);
}

PortControlRequest Port(uint32_t message, uint64_t argument) {
  return PortControlRequest{message, 0, argument, 0};
}

// The ports and the queue outlive a fixture object, so they are reset on both sides of a test;
// `server` and its idle count are new for each.
struct PortsFixture : ::testing::Test {
  CommandServer server;
  ControlReply reply{};
  void SetUp() override { ResetMidiServer(); }
  void TearDown() override { ResetMidiServer(); }
  // Message 3 opens a port and answers its number in reply.value; message 4 closes the port given
  // as argument. The reply is cleared first so that an earlier number can't pass for this one.
  uint32_t Command(uint32_t message, uint64_t argument) {
    reply = {};
    return HandlePortCommand(server, 1000, Port(message, argument), &reply);
  }
};

TEST_F(PortsFixture, TwoPortsThenAllocatedAndStrayClosesChangeNoCount) {
  EXPECT_EQ(Command(3, 0), 0u);
  EXPECT_EQ(reply.value, 0u);
  EXPECT_EQ(Command(3, 0), 0u);
  EXPECT_EQ(reply.value, 1u);
  EXPECT_EQ(Command(3, 0), 4u);  // a third application
  // One down for each open port: two opens make -2, and the refused third leaves it there.
  EXPECT_EQ(server.OutputIdleCount, -2);
  EXPECT_EQ(Command(4, 1), 0u);
  EXPECT_EQ(server.OutputIdleCount, -1);
  // Port 1 is already closed and the other two never existed: a stray close still answers 0, but
  // must not raise the count while port 0 is in use.
  for (uint64_t stray : {uint64_t(1), uint64_t(2), uint64_t(0xFFFFFFFF)}) {
    EXPECT_EQ(Command(4, stray), 0u);
    EXPECT_EQ(server.OutputIdleCount, -1) << stray;
  }
  // Bit 0 stands for port 0, the one still open.
  EXPECT_EQ(PortOpenMask(), 1u);
  EXPECT_EQ(Command(3, 0), 0u);
  EXPECT_EQ(reply.value, 1u);  // the freed port
}

TEST_F(PortsFixture, PortBytesFromClientsAreBoundedAndInBandSelectsDroppedWithTwoPorts) {
  // The first byte is the sender's port, the rest an encoded message: here a select of port 1.
  const uint8_t select[5] = {0, 0xFF, 0x21, 0x01, 0x01};
  // One application: every request keeps the decoder's port, and may move it.
  Command(3, 0);
  ASSERT_EQ(QueueMidiData(1, select, sizeof select), 0u);
  ASSERT_NE(FirstQueuedMidiNode(), nullptr);
  EXPECT_EQ(FirstQueuedMidiNode()->bytes[0], kKeepPort);
  ResetMidiServer();
  // Two applications: their own ports, nothing else.
  Command(3, 0);
  Command(3, 0);
  // Dropping still answers 0, so the sender sees no error; the empty queue is what shows it.
  EXPECT_EQ(QueueMidiData(1, select, sizeof select), 0u);
  EXPECT_EQ(FirstQueuedMidiNode(), nullptr) << "the in-band select is dropped";
  struct Case {
    uint8_t from, to;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 1}, Case{2, kKeepPort}, Case{0x80, kKeepPort}, Case{0xFF, kKeepPort}}) {
    // Empties the queue, so the first node is this case's note, and frees the ports, so the two
    // opens succeed again.
    ResetMidiServer();
    Command(3, 0);
    Command(3, 0);
    const uint8_t note[5] = {c.from, 0x90, 0x3C, 0x7F, 0};
    ASSERT_EQ(QueueMidiData(1, note, sizeof note), 0u);
    ASSERT_NE(FirstQueuedMidiNode(), nullptr);
    EXPECT_EQ(FirstQueuedMidiNode()->bytes[0], c.to) << int(c.from);
    EXPECT_EQ(FirstQueuedMidiNode()->count, 5u);
  }
}

// `state` carries the port and `running` the last status from call to call, so these steps depend
// on their order.
TEST(LiveDecoder, PortSelectRunningStatusAndTruncatedBytes) {
  MidiDecodeState state;
  state.Reset();
  LiveRunningStatus running;
  const uint8_t select[] = {0, 0xFF, 0x21, 0x01, 0x01};
  // A select yields no event to play (0); its effect is the port left in `state`.
  EXPECT_EQ(DecodeLiveMessage(state, running, select, sizeof select), 0u);
  EXPECT_EQ(state.port, 1);
  const uint8_t noteOn[] = {0, 0x92, 0x3C, 0x64};
  const PackedEvent on = DecodeLiveMessage(state, running, noteOn, sizeof noteOn);
  ASSERT_NE(on, 0u);
  // Port 1 * 16 plus the low half of 0x92. The leading 0 of the note's bytes does not move the
  // port back.
  EXPECT_EQ(EventChannel(on), 16 + 2);  // part 18: channel 3 of the second port
  EXPECT_EQ(EventData1(on), 0x3C);
  // No status byte: 0x3E is read as the key, under the 0x92 kept from the message before.
  const uint8_t runningOn[] = {0, 0x3E, 0x50};
  const PackedEvent again = DecodeLiveMessage(state, running, runningOn, sizeof runningOn);
  EXPECT_EQ(EventType(again), EventType(on));
  EXPECT_EQ(EventData1(again), 0x3E);
  // Lengths 0 to 3, the last lacking just the velocity: the decoder must go by the length given
  // and make no event of a partial note.
  for (size_t cut = 0; cut < sizeof noteOn; ++cut)
    EXPECT_EQ(DecodeLiveMessage(state, running, noteOn, uint32_t(cut)), 0u) << cut;
  // One byte follows the count, so trusting the claim would read past the array.
  const uint8_t lyingSysEx[] = {0, 0xF0, 0x7F, 0x7E};  // claims 127 bytes
  EXPECT_EQ(DecodeLiveMessage(state, running, lyingSysEx, sizeof lyingSysEx), 0u);
}

TEST(ConfigRecord, ValuesFromClientsAreHeldToTheSheetsRangesAndTextsBounded) {
  DriverConfigRecord r;
  // Leaves the texts without a terminating zero, as a careless client might send them.
  std::memset(&r, 'x', sizeof r);
  struct Case {
    int32_t DriverConfigRecord::*field;
    int32_t given, held;
  };
  // Values below and above a range go to its nearer end, as BufferTime 0 to 10 and 100000 to 100;
  // the last case, 40, lies inside and must stay.
  const std::vector<Case> cases = {
      {&DriverConfigRecord::BufferTime, 0, 10},     {&DriverConfigRecord::BufferTime, 100000, 100},
      {&DriverConfigRecord::FragmentNumber, -5, 2}, {&DriverConfigRecord::FragmentNumber, 999, 16},
      {&DriverConfigRecord::PlayRate, 1, 11025},    {&DriverConfigRecord::PlayRate, 1 << 30, 192000},
      {&DriverConfigRecord::Voices, 0, 16},         {&DriverConfigRecord::Voices, 100000, 256},
      {&DriverConfigRecord::CtrlPsec, 0, 100},      {&DriverConfigRecord::CtrlPsec, 5000, 1000},
      {&DriverConfigRecord::Amplification, -1, 0},  {&DriverConfigRecord::Amplification, 9999, 500},
      {&DriverConfigRecord::widthCode, 7, 2},       {&DriverConfigRecord::BufferTime, 40, 40},
  };
  for (const Case& c : cases) {
    // A fresh copy, so the texts are unterminated again for each case.
    DriverConfigRecord one = r;
    one.*c.field = c.given;
    SanitizeConfigRecord(&one);
    EXPECT_EQ(one.*c.field, c.held) << c.given;
    // One less than the array: the zero was put in the last byte and the text before it kept.
    EXPECT_EQ(strnlen(one.CfgFileName, sizeof one.CfgFileName), sizeof one.CfgFileName - 1);
    EXPECT_EQ(strnlen(one.Instrument, sizeof one.Instrument), sizeof one.Instrument - 1);
    EXPECT_EQ(strnlen(one.OutputDevice, sizeof one.OutputDevice), sizeof one.OutputDevice - 1);
  }
}

}  // namespace
