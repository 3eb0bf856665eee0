/*
 * Checks the MIDI-out code at three levels: packed and long messages turned into sequencer events,
 * the filter that picks ports, and a real round trip through the kernel's sequencer. The first two
 * need no device, as they call the encoders and the filter directly on tables and byte lists.
 * Long-buffer results are turned into text by Events and Describe, so one string comparison covers
 * number, order and content of the events. The round trip sends through the midiOut functions,
 * reads back with a second client, and skips itself where the sequencer or its through port is
 * absent.
 */
#include "platform/multimedia/alsa/alsa_midi_out.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/multimedia/multimedia.h"

namespace {

// One packed message and the event expected from it. For events that are not notes, first is
// compared with the control parameter and second with the control value.
struct ShortCase {
  uint32_t message;
  int type;  // -1: refused
  int channel;
  int first;   // note or controller number
  int second;  // velocity or value
};

// Tells which member of the event's data union holds the values: note for these three types,
// control for the others used here.
bool IsNoteEvent(int type) {
  return type == SND_SEQ_EVENT_NOTEON || type == SND_SEQ_EVENT_NOTEOFF || type == SND_SEQ_EVENT_KEYPRESS;
}

// Every kind of packed short message as the sequencer wants it, and the status bytes that
// start no short message refused.
TEST(AlsaMidiOut, ShortMessagesBecomeTheirSequencerEvents) {
  // The status is the low byte, then the two data bytes: 0x0102F2 is song position with 2 and 1,
  // so 2 + 1 * 128 = 130. Bends are centred: 0x7F7FE9 gives 16383 - 8192 = 8191. In 0xFF3C90 the
  // top bit of the velocity is masked off, leaving 127.
  const ShortCase cases[] = {
      {0x403C80, SND_SEQ_EVENT_NOTEOFF, 0, 60, 64},
      {0x7F3C95, SND_SEQ_EVENT_NOTEON, 5, 60, 127},
      {0x003C90, SND_SEQ_EVENT_NOTEON, 0, 60, 0},  // stays a note-on, as on the wire
      {0xFF3C90, SND_SEQ_EVENT_NOTEON, 0, 60, 127},
      {0x2045A1, SND_SEQ_EVENT_KEYPRESS, 1, 69, 32},
      {0x7F07BF, SND_SEQ_EVENT_CONTROLLER, 15, 7, 127},
      {0x7705C3, SND_SEQ_EVENT_PGMCHANGE, 3, 0, 5},
      {0x0050D2, SND_SEQ_EVENT_CHANPRESS, 2, 0, 0x50},
      {0x4000E0, SND_SEQ_EVENT_PITCHBEND, 0, 0, 0},
      {0x0000E0, SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192},
      {0x7F7FE9, SND_SEQ_EVENT_PITCHBEND, 9, 0, 8191},
      {0x000AF1, SND_SEQ_EVENT_QFRAME, 0, 0, 10},
      {0x0102F2, SND_SEQ_EVENT_SONGPOS, 0, 0, 130},
      {0x0003F3, SND_SEQ_EVENT_SONGSEL, 0, 0, 3},
      {0xF6, SND_SEQ_EVENT_TUNE_REQUEST, 0, 0, 0},
      {0xF8, SND_SEQ_EVENT_CLOCK, 0, 0, 0},
      {0xFA, SND_SEQ_EVENT_START, 0, 0, 0},
      {0xFB, SND_SEQ_EVENT_CONTINUE, 0, 0, 0},
      {0xFC, SND_SEQ_EVENT_STOP, 0, 0, 0},
      {0xFE, SND_SEQ_EVENT_SENSING, 0, 0, 0},
      {0xFF, SND_SEQ_EVENT_RESET, 0, 0, 0},
      {0x40403C, -1, 0, 0, 0},  // running status has no place in a packed message
      {0x0000F0, -1, 0, 0, 0},
      {0x0000F7, -1, 0, 0, 0},
      {0x0000F4, -1, 0, 0, 0},
      {0x0000F5, -1, 0, 0, 0},
      {0x0000F9, -1, 0, 0, 0},
      {0x0000FD, -1, 0, 0, 0},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "message 0x" << c.message);
    snd_seq_event_t e;
    // Filled with a nonzero pattern so that a field the encoder leaves unset shows up as a
    // mismatch, where zeroed memory would hide it.
    std::memset(&e, 0xAA, sizeof e);
    const bool ok = EncodeShortMessage(c.message, &e);
    ASSERT_EQ(ok, c.type >= 0);
    // A refused message leaves the event as it was, so there are no fields to compare.
    if (!ok) continue;
    EXPECT_EQ(e.type, c.type);
    // Short messages carry their values inside the event; the length flag must say so, or the
    // sequencer would take the data for a pointer and a length.
    EXPECT_EQ(e.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_FIXED);
    if (IsNoteEvent(c.type)) {
      EXPECT_EQ(e.data.note.channel, c.channel);
      EXPECT_EQ(e.data.note.note, c.first);
      EXPECT_EQ(e.data.note.velocity, c.second);
    } else {
      EXPECT_EQ(e.data.control.channel, c.channel);
      // Program change, channel pressure and bend have no parameter, so the expected 0 also proves
      // that the encoder cleared the event first.
      EXPECT_EQ(e.data.control.param, unsigned(c.first));
      EXPECT_EQ(e.data.control.value, c.second);
    }
  }
}

// One line per event: "sysex <bytes in hex>" or "<type> <channel> <note/param> <value>".
std::string Describe(const std::vector<snd_seq_event_t>& events) {
  std::string out;
  char line[64];
  for (const snd_seq_event_t& e : events) {
    if (e.type == SND_SEQ_EVENT_SYSEX) {
      out += "sysex";
      // The event points at the bytes and does not own them, so the buffer that was encoded must
      // still be alive here.
      const auto* bytes = static_cast<const uint8_t*>(e.data.ext.ptr);
      for (unsigned i = 0; i < e.data.ext.len; ++i) {
        std::snprintf(line, sizeof line, " %02X", bytes[i]);
        out += line;
      }
      out += "; ";
    } else if (IsNoteEvent(e.type)) {
      // The text starts with the numeric event type, so expected strings are built from the
      // SND_SEQ_EVENT constants.
      std::snprintf(line, sizeof line, "%d %d %d %d; ", e.type, e.data.note.channel, e.data.note.note,
                    e.data.note.velocity);
      out += line;
    } else {
      std::snprintf(line, sizeof line, "%d %d %u %d; ", e.type, e.data.control.channel, e.data.control.param,
                    e.data.control.value);
      out += line;
    }
  }
  return out;
}

// Encodes and describes in one expression, while bytes is still alive for the pointers in
// system-exclusive events.
std::string Events(const std::vector<uint8_t>& bytes) {
  return Describe(EncodeLongMessage(bytes.data(), bytes.size()));
}

TEST(AlsaMidiOut, LongBufferBecomesOneEventPerCompleteMessage) {
  // The common case: one system-exclusive message, sent whole from the caller's buffer.
  const std::vector<uint8_t> gmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const std::vector<snd_seq_event_t> one = EncodeLongMessage(gmOn.data(), gmOn.size());
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].type, SND_SEQ_EVENT_SYSEX);
  EXPECT_EQ(one[0].flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_VARIABLE);
  // The sequencer's event is packed: its fields are read by value, never bound to a reference.
  const void* const ptr = one[0].data.ext.ptr;
  const unsigned len = one[0].data.ext.len;
  // The same address proves that the message was not copied, which is why a caller must keep its
  // buffer until the events are delivered.
  EXPECT_EQ(ptr, gmOn.data());
  EXPECT_EQ(len, 6u);

  const int on = SND_SEQ_EVENT_NOTEON, program = SND_SEQ_EVENT_PGMCHANGE;
  // Channel 0, note 60 (0x3C), velocity 64 (0x40), as the bytes 90 3C 40 should come out.
  const std::string noteOn60 = std::to_string(on) + " 0 60 64; ";
  // Several messages, running status among them.
  EXPECT_EQ(Events({0xF0, 0x41, 0xF7, 0x90, 0x3C, 0x40, 0x3E, 0x40, 0xF0, 0x7E, 0xF7}),
            "sysex F0 41 F7; " + noteOn60 + std::to_string(on) + " 0 62 64; sysex F0 7E F7; ");
  // Real-time bytes may sit inside a system-exclusive message.
  EXPECT_EQ(Events({0xF0, 0x01, 0xF8, 0x02, 0xF7}), "sysex F0 01 F8 02 F7; ");
  // A status byte ends an unterminated message as it would on the wire.
  EXPECT_EQ(Events({0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}), "sysex F0 01 02; " + noteOn60);
  // The end of the buffer ends a message just as a status byte does: what is there goes out
  // without an F7.
  EXPECT_EQ(Events({0xF0, 0x01}), "sysex F0 01; ");
  // Stray data, a lone end byte, undefined codes and cut-off messages go nowhere.
  EXPECT_EQ(Events({0x3C, 0x40, 0xF7, 0xF4, 0x3C, 0x90, 0x3C}), "");
  // The note-on lacks its velocity when C5 arrives, so it is dropped and C5 starts afresh. A
  // program change needs one data byte, so 05 completes it on channel 5.
  EXPECT_EQ(Events({0x90, 0x3C, 0xC5, 0x05}), std::to_string(program) + " 5 0 5; ");
  // System common messages cancel running status; real-time ones leave it.
  EXPECT_EQ(Events({0x90, 0x3C, 0x40, 0xF8, 0x3C, 0x40, 0xF3, 0x01, 0x3C, 0x40}),
            noteOn60 + std::to_string(SND_SEQ_EVENT_CLOCK) + " 0 0 0; " + noteOn60 +
                std::to_string(SND_SEQ_EVENT_SONGSEL) + " 0 0 1; ");
  // The data pointer of an empty vector may be null; with size 0 it is not read.
  EXPECT_EQ(Events({}), "");
}

TEST(AlsaMidiOut, OnlyWritableMidiPortsOfOtherClientsAreListed) {
  // Each direction has two bits: direct access and access by subscription. The filter wants both
  // write bits, so one case below sets just the first.
  constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  // Stands for the process's own client number. The filter takes it as an argument, so no
  // sequencer has to be open.
  constexpr int kOwn = 130;
  struct Case {
    SequencerPortRecord port;
    bool listed;
  };
  // Refused rows mostly differ from an accepted one in a single respect, so a failure points at
  // the condition that broke. Ports 20:0 and 20:5 differ just in the MIDI kind: being hardware is
  // not enough.
  const Case cases[] = {
      {{14, 0, kWritable | kReadable, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE}, true},
      {{20, 0, kWritable, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE}, true},
      {{20, 1, kWritable, SND_SEQ_PORT_TYPE_MIDI_GS | SND_SEQ_PORT_TYPE_HARDWARE}, true},
      {{128, 0, kWritable, SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION}, true},
      {{129, 0, kWritable, SND_SEQ_PORT_TYPE_APPLICATION}, true},
      {{0, 0, kWritable | kReadable, 0}, false},                                  // system timer
      {{0, 1, kReadable, 0}, false},                                              // system announce
      {{0, 2, kWritable, SND_SEQ_PORT_TYPE_MIDI_GENERIC}, false},                 // anything of client 0
      {{kOwn, 0, kWritable | kReadable, SND_SEQ_PORT_TYPE_MIDI_GENERIC}, false},  // ourselves
      {{20, 2, kReadable, SND_SEQ_PORT_TYPE_MIDI_GENERIC}, false},                // an input
      {{20, 3, SND_SEQ_PORT_CAP_WRITE, SND_SEQ_PORT_TYPE_MIDI_GENERIC}, false},   // not subscribable
      {{20, 4, kWritable | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_MIDI_GENERIC}, false},
      {{20, 5, kWritable, SND_SEQ_PORT_TYPE_HARDWARE}, false},  // no MIDI kind
      {{20, 6, kWritable, SND_SEQ_PORT_TYPE_DIRECT_SAMPLE}, false},
  };
  for (const Case& c : cases) {
    // Names the failing row by client and port, which are unique within the table.
    SCOPED_TRACE(testing::Message() << c.port.client << ":" << c.port.port);
    EXPECT_EQ(IsListedPort(c.port, kOwn), c.listed);
  }
}

// On a machine with a sequencer (snd-seq-dummy gives "Midi Through"): what the device
// sends comes out of the through port to a second client.
TEST(AlsaMidiOut, MidiThroughPassesMessagesToAnotherClient) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0)
    GTEST_SKIP() << "no /dev/snd/seq here (load snd-seq and snd-seq-dummy to run this)";
  ScratchFolder folder;
  // Set before the first ALSA call, so that settings looked up under this folder come from the
  // empty scratch one and not from the user's own.
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  snd_seq_t* reader = nullptr;
  // Nonblocking, so that the read loop below can give up when an event does not arrive instead of
  // hanging the test.
  ASSERT_GE(snd_seq_open(&reader, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK), 0);
  const int in = snd_seq_create_simple_port(
      reader, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, SND_SEQ_PORT_TYPE_APPLICATION);
  ASSERT_GE(in, 0);
  snd_seq_addr_t through;
  // The address is looked up by client name, since client numbers differ between machines.
  const bool found = snd_seq_parse_address(reader, &through, "Midi Through") >= 0;
  // UINT32_MAX marks a device not found; 0 is a valid device number.
  uint32_t device = UINT32_MAX;
  for (uint32_t i = 0, n = midiOutGetNumDevs(); i < n; ++i) {
    MIDIOUTCAPS caps;
    if (midiOutGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
        std::string(caps.szPname).starts_with("Midi Through")) {
      device = i;
      break;
    }
  }
  if (!found || device == UINT32_MAX) {
    snd_seq_close(reader);
    GTEST_SKIP() << "no Midi Through port (load snd-seq-dummy to run this)";
  }
  // The reader must be subscribed before anything is sent: the through port passes events to its
  // subscribers of the moment and keeps none for later ones.
  ASSERT_GE(snd_seq_connect_from(reader, in, through.client, through.port), 0);

  HMIDIOUT out = nullptr;
  ASSERT_EQ(midiOutOpen(&out, device, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
  // The casts are needed because F0 and F7 do not fit a signed char, and braces forbid the
  // narrowing.
  char gmOn[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
  MIDIHDR header{};
  header.lpData = gmOn;
  header.dwBufferLength = sizeof gmOn;
  ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
  // Checked straight after the call, with no wait: the long message is expected to be finished by
  // the time midiOutLongMsg returns.
  EXPECT_TRUE(header.dwFlags & MHDR_DONE);

  std::vector<snd_seq_event_t> got;
  std::string sysex;
  // Waits at most about a second, 100 tries of 10 ms, and stops early once both events are in.
  for (int tries = 0; tries < 100 && got.size() < 2; ++tries) {
    snd_seq_event_t* e = nullptr;
    if (snd_seq_event_input(reader, &e) < 0 || !e) {
      usleep(10000);
      continue;
    }
    // The event's data lies in the reader's input buffer, which a later read may overwrite. The
    // bytes are therefore copied now; the pointer in the event stored in got must not be followed
    // afterwards.
    if (e->type == SND_SEQ_EVENT_SYSEX) sysex.append(static_cast<char*>(e->data.ext.ptr), e->data.ext.len);
    got.push_back(*e);
  }
  ASSERT_EQ(got.size(), 2u);
  // The note was sent first, so this also checks that short and long messages keep their order.
  EXPECT_EQ(got[0].type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(got[0].data.note.note, 60);
  EXPECT_EQ(got[0].data.note.velocity, 64);
  EXPECT_EQ(got[1].type, SND_SEQ_EVENT_SYSEX);
  EXPECT_EQ(sysex, std::string(gmOn, sizeof gmOn));

  // The header is released while its device is still open, since unpreparing needs the handle that
  // midiOutClose ends.
  EXPECT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
  snd_seq_close(reader);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
