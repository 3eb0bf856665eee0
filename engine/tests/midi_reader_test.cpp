// Reading Standard MIDI Files: structure, texts, timing, hostile input and real songs.
#include "engine/midi/midi_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/midi_bytes.h"

namespace {

using smf::MidiTrack;

// At this rate the default tempo and 96 ticks per quarter give whole samples: 0.5 s * 48000 / 96 =
// 250.
constexpr uint32_t kRate = 48000;

// One read of a fixture with the report and title buffers the player passes.
struct Song {
  MidiFileInfo info{};
  char title[96] = "";
  char text[32768] = "";
  char status[512] = "";
  int result = 0;
  MessageCapture messages;

  // info points into this object's own buffers, so a Song has to stay where it was built and is
  // not to be copied.
  Song() {
    info.rate = kRate;
    info.title = title;
    info.titleSize = sizeof title;
    info.text = text;
    info.textSize = sizeof text;
    info.status = status;
    info.statusSize = sizeof status;
  }
  // The reader's event array belongs to the Song; after a failed or header-only read the pointer
  // is null.
  ~Song() { MemFree(info.events); }
  Song& Read(const std::vector<uint8_t>& bytes, int flags = 2) {
    result = ReadMidiBytes(bytes, info, flags);
    return *this;
  }
  Song& ReadTracks(int format, const std::vector<MidiTrack>& tracks, int flags = 2) {
    return Read(SongBytes(format, 96, tracks), flags);
  }
  // The events without the closing EndOfSong.
  std::vector<PlayEvent> Events() const {
    // No array means a failed or header-only read; an empty list then fails the comparison instead
    // of reading through null.
    if (!info.events) return {};
    return std::vector<PlayEvent>(info.events, info.events + info.eventCount - 1);
  }
};

// Comparing bytes is exact as long as PlayEvent has no padding: a four-byte time and four single
// bytes.
bool Same(const PlayEvent& a, const PlayEvent& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
::testing::AssertionResult EventsAre(const std::vector<PlayEvent>& got, const std::vector<PlayEvent>& want) {
  // Sizes are compared first because std::equal takes the length of got alone.
  if (got.size() == want.size() && std::equal(got.begin(), got.end(), want.begin(), Same))
    return ::testing::AssertionSuccess();
  auto show = [](const std::vector<PlayEvent>& v) {
    std::string s;
    for (const PlayEvent& e : v)
      s += "{" + std::to_string(e.time) + "," + std::to_string(e.type) + "," + std::to_string(e.channel) +
           "," + std::to_string(e.data1) + "," + std::to_string(e.data2) + "} ";
    return s;
  };
  return ::testing::AssertionFailure() << "got " << show(got) << "\nwant " << show(want);
}

PlayEvent Ev(uint32_t time, int type, int channel, int d1, int d2 = 0) {
  return PlayEvent{time, uint8_t(type), uint8_t(channel), uint8_t(d1), uint8_t(d2)};
}

// At 96 ticks per quarter, the default tempo and 48 kHz a tick lasts 250 samples.
constexpr uint32_t kTick = 250;

TEST(MidiStructure, TrackLengthFieldsAreNotTrusted) {
  // Nothing at all, a little too short, and far past the file: in each case the reader must go by
  // the end-of-track event, so the note of the second track is still found.
  for (uint32_t declared : {0u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(declared);
    MidiTrack a;
    a.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).EndOfTrack();
    a.LengthOverride(declared);
    MidiTrack b;
    b.NoteOn(48, 1, 62, 100).EndOfTrack();
    b.LengthOverride(declared);
    Song s;
    s.ReadTracks(1, {a, b});
    ASSERT_EQ(s.result, 1);
    EXPECT_TRUE(s.messages.texts.empty());
    EXPECT_TRUE(EventsAre(s.Events(), {Ev(0, NoteOn, 0, 60, 100), Ev(48 * kTick, NoteOn, 1, 62, 100),
                                       Ev(96 * kTick, NoteOff, 0, 60)}));
  }
}

// Times add up within a track, so the note-off of a is at 10 + 10 = 20. At 0 and at 10 the events
// of a come before those of b.
TEST(MidiStructure, TracksMergeInTimeOrderKeepingReadingOrderAtEqualTimes) {
  MidiTrack a, b;
  a.NoteOn(0, 0, 60, 100).Controller(10, 0, 7, 90).NoteOff(10, 0, 60).EndOfTrack();
  b.NoteOn(0, 1, 61, 100).Controller(10, 1, 7, 91).EndOfTrack();
  Song s;
  s.ReadTracks(1, {a, b});
  EXPECT_TRUE(EventsAre(s.Events(),
                        {Ev(0, NoteOn, 0, 60, 100), Ev(0, NoteOn, 1, 61, 100), Ev(10 * kTick, Volume, 0, 90),
                         Ev(10 * kTick, Volume, 1, 91), Ev(20 * kTick, NoteOff, 0, 60)}));
}

TEST(MidiStructure, ManyTracksMergeByTimeThenTrackOrder) {
  // Later tracks start earlier, and ties cross tracks: only the merge orders them.
  std::vector<MidiTrack> tracks(4);
  for (int t = 0; t < 4; ++t) {
    // Track t starts at tick 30 - 10 * t and ends ten ticks later: track 3 plays from 0 to 10,
    // track 2 from 10 to 20. At tick 10 the note-on of track 2 therefore precedes the note-off of
    // track 3, because track order decides ties, not the kind of event.
    tracks[t].NoteOn(uint32_t(30 - t * 10), t, 60 + t, 100).NoteOff(10, t, 60 + t);
    tracks[t].EndOfTrack();
  }
  Song s;
  s.ReadTracks(1, tracks);
  ASSERT_EQ(s.result, 1);
  EXPECT_TRUE(EventsAre(s.Events(), {Ev(0, NoteOn, 3, 63, 100), Ev(10 * kTick, NoteOn, 2, 62, 100),
                                     Ev(10 * kTick, NoteOff, 3, 63), Ev(20 * kTick, NoteOn, 1, 61, 100),
                                     Ev(20 * kTick, NoteOff, 2, 62), Ev(30 * kTick, NoteOn, 0, 60, 100),
                                     Ev(30 * kTick, NoteOff, 1, 61), Ev(40 * kTick, NoteOff, 0, 60)}));
}

// A division with its top bit set counts frames per second and ticks per frame: ticks
// of fixed length, whatever tempo the file sets.
TEST(MidiStructure, SmpteDivisionGivesTicksOfFixedLength) {
  // The high byte is the negative frame rate and the low byte the ticks per frame: 0xE7 is -25 and
  // 0x28 is 40, so 1000 ticks last a second. 0xE3 is -29, which stands for 30000/1001 frames.
  struct Case {
    int division;
    double ticksPerSecond;
  } cases[] = {{0xE728, 25 * 40}, {0xE250, 30 * 80}, {0xE350, 30000.0 / 1001 * 80}, {0xE878, 24 * 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.division);
    MidiTrack a;
    a.Tempo(0, 250000).NoteOn(0, 0, 60, 100).NoteOff(1000, 0, 60).EndOfTrack();
    Song s;
    s.Read(SongBytes(0, c.division, {a}), 2);
    ASSERT_EQ(s.result, 1);
    const std::vector<PlayEvent> events = s.Events();
    ASSERT_EQ(events.size(), 2u);
    // 1000 ticks at 25 * 40 a second are 48000 samples; the tempo of 250000 set at the start would
    // change that if it were used. One sample is allowed for rounding.
    EXPECT_NEAR(double(events[1].time), 1000 * kRate / c.ticksPerSecond, 1.0);
  }
}

// The first tick of b falls on tick 96, where the last event of a lies, and not on 96 + 500.
TEST(MidiStructure, FormatTwoAppendsEachTrackAfterTheLastTime) {
  MidiTrack a, b;
  a.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).EndOfTrack(500);  // the end-of-track delta adds no event
  b.NoteOn(0, 0, 62, 100).NoteOff(48, 0, 62).EndOfTrack();
  Song s;
  s.ReadTracks(2, {a, b});
  ASSERT_EQ(s.result, 1);
  EXPECT_TRUE(EventsAre(s.Events(), {Ev(0, NoteOn, 0, 60, 100), Ev(96 * kTick, NoteOff, 0, 60),
                                     Ev(96 * kTick, NoteOn, 0, 62, 100), Ev(144 * kTick, NoteOff, 0, 62)}));
  EXPECT_EQ(s.info.length, 144 * kTick);
}

TEST(MidiStructure, PortAndRunningStatusCarryIntoTheNextTrack) {
  MidiTrack a, b;
  // Channel 2 on port 1 is channel 16 + 2 = 18 in the event list.
  a.Port(0, 1).NoteOn(0, 2, 60, 100).EndOfTrack();
  b.Raw({0x00, 61, 70});             // running status left by the first track
  b.Port(0, 0).Raw({0x00, 62, 70});  // port 0 has no running status yet: note-off on channel 0
  b.EndOfTrack();
  Song s;
  s.ReadTracks(1, {a, b});
  // The running status is kept per port, so the switch back to port 0 matters only when there is a
  // second port; with one, the note-on of channel 2 still holds for 62.
  if (kPorts > 1) {
    EXPECT_TRUE(EventsAre(
        s.Events(), {Ev(0, NoteOn, 18, 60, 100), Ev(0, NoteOn, 18, 61, 70), Ev(0, NoteOff, 0, 62, 70)}));
  } else {  // one port: the port byte is read and everything stays on port 0
    EXPECT_TRUE(EventsAre(s.Events(),
                          {Ev(0, NoteOn, 2, 60, 100), Ev(0, NoteOn, 2, 61, 70), Ev(0, NoteOn, 2, 62, 70)}));
  }
}

TEST(MidiStructure, HeaderCountOfZeroStillReadsOneTrack) {
  MidiTrack a;
  a.NoteOn(0, 0, 60, 100).EndOfTrack();
  Song s;
  s.Read(SongBytes(0, 96, {a}, 0), 2);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.Events().size(), 1u);
}

TEST(MidiStructure, LongerHeaderIsSkipped) {
  MidiTrack a;
  a.NoteOn(0, 0, 60, 100).EndOfTrack();
  std::vector<uint8_t> bytes = SongBytes(0, 96, {a});
  bytes[7] = 8;  // header length 8: two extra bytes before the track
  // Bytes 0 to 7 are the chunk's name and length and 8 to 13 its six usual bytes, so 14 is where
  // the track began.
  bytes.insert(bytes.begin() + 14, {0xAA, 0xBB});
  Song s;
  s.Read(bytes, 2);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.Events().size(), 1u);
}

TEST(MidiStructure, VariableLengthNumbersStopAtFourBytes) {
  MidiTrack a;
  a.NoteOn(0, 0, 60, 100);
  a.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0});  // 0x0FFFFFFF
  // 1 << 21 is 0x200000: the fourth byte's top bit asks for more, but 0x90 must be read as the
  // status.
  a.Raw({0x81, 0x80, 0x80, 0x80, 0x90, 61, 1});  // a fourth byte ends the number: 0x200000
  a.EndOfTrack();
  std::vector<uint8_t> bytes = SongBytes(0, 1, {a});
  MidiFileInfo info{};
  info.rate = 1;  // with one tick per quarter: half a sample a tick
  MessageCapture messages;
  ASSERT_EQ(ReadMidiBytes(bytes, info, 0), 1);
  ASSERT_EQ(info.eventCount, 4);
  EXPECT_EQ(info.events[1].time, 0x0FFFFFFFu / 2);
  EXPECT_EQ(info.events[2].time, (0x0FFFFFFFu + 0x200000u) / 2);
  EXPECT_EQ(info.events[2].type, NoteOn);
  // No Song holds this info, so the array is freed by hand.
  MemFree(info.events);
}

// A tick is 250 samples up to the second tempo event and 125 after it: 96 * 250 + 96 * 125 =
// 36000. Had the reader not stepped over each event by its stated length, the bytes left over
// would be taken for delta times and shift all that follows.
TEST(MidiStructure, TempoMetaEventsOccupyTheirLength) {
  MidiTrack a;
  a.NoteOn(0, 0, 60, 100);
  a.Event(0, {0xFF, 0x51, 2, 0x03, 0xD0});              // too short: ignored
  a.NoteOff(96, 0, 60);                                 // still at the default tempo
  a.Event(0, {0xFF, 0x51, 4, 0x03, 0xD0, 0x90, 0x55});  // 250000, the fourth byte skipped
  a.NoteOn(96, 0, 62, 100);
  a.Event(0, {0xFF, 0x21, 0});  // a port event without its byte selects port 0
  a.NoteOff(0, 0, 62).EndOfTrack();
  Song s;
  s.ReadTracks(0, {a});
  ASSERT_EQ(s.result, 1);
  EXPECT_TRUE(s.messages.texts.empty());
  EXPECT_TRUE(EventsAre(s.Events(), {Ev(0, NoteOn, 0, 60, 100), Ev(96 * kTick, NoteOff, 0, 60),
                                     Ev(96 * kTick + 96 * kTick / 2, NoteOn, 0, 62, 100),
                                     Ev(96 * kTick + 96 * kTick / 2, NoteOff, 0, 62)}));
}

TEST(MidiStructure, UndefinedStatusBytesAreReportedAndSkipped) {
  MidiTrack a;
  // The data byte 0x01 must go with the undefined status; read as a delta time it would put the
  // note-off out of step.
  a.NoteOn(0, 0, 60, 100).Event(0, {0xF4, 0x01}).NoteOff(10, 0, 60).EndOfTrack();
  Song s;
  s.ReadTracks(0, {a});
  EXPECT_EQ(s.result, 1);
  // 0xF4 is split like a channel message: upper half without its top bit 7, lower half 4.
  EXPECT_EQ(s.messages.texts, std::vector<std::string>{"未処理: status 0x07, channel 0x04"});
  EXPECT_TRUE(EventsAre(s.Events(), {Ev(0, NoteOn, 0, 60, 100), Ev(10 * kTick, NoteOff, 0, 60)}));
}

TEST(MidiStructure, AFloodOfUndefinedStatusBytesIsShownAFewTimesThenCounted) {
  MidiTrack a;
  // 1000 equal messages: three are shown and the closing line counts the other 997.
  for (int i = 0; i < 1000; ++i) a.Event(0, {0xF1, 0x01});
  a.EndOfTrack();
  Song s;
  s.ReadTracks(0, {a});
  EXPECT_EQ(s.result, 1);
  const std::string text = "未処理: status 0x07, channel 0x01";
  EXPECT_EQ(s.messages.texts,
            (std::vector<std::string>{text, text, text, text + " (同じメッセージがさらに 997 回)"}));
  // The next file starts counting afresh.
  Song next;
  next.ReadTracks(0, {a});
  EXPECT_EQ(next.messages.texts.size(), 4u);
}

TEST(MidiStructure, HugeDeltaTimesAndTempiSaturate) {
  MidiTrack a;
  a.Tempo(0, 0xFFFFFF).NoteOn(0, 0, 60, 100);
  // 20 * 0x0FFFFFFF is 5368709100, more than 32 bits hold; the controllers give an event at every
  // step to check the order on the way.
  for (int i = 0; i < 20; ++i) a.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 7, uint8_t(i)});  // past 2^32 ticks
  a.NoteOff(0, 0, 60).EndOfTrack();
  Song s;
  s.Read(SongBytes(0, 1, {a}), 2);
  ASSERT_EQ(s.result, 1);
  const std::vector<PlayEvent> events = s.Events();
  ASSERT_EQ(events.size(), 22u);
  // A time that wrapped round would come out smaller than the one before.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].time, events[i - 1].time) << i;
  EXPECT_EQ(events.back().time, UINT32_MAX);
  EXPECT_EQ(s.info.length, UINT32_MAX);
}

TEST(MidiTexts, ReportLinesHaveTheirLabelAndFit) {
  MidiTrack a;
  // The length 5 keeps the NUL inside the string; tab and NUL both come out as a dot.
  a.Text(0, 1, "Hello")
      .Text(0, 2, "(c) 1999")
      .Text(0, 5, std::string("a\tb\0c", 5))
      .Text(0, 15, "x")
      .EndOfTrack();
  Song s;
  s.ReadTracks(0, {a});
  ASSERT_EQ(s.result, 1);
  EXPECT_STREQ(s.text,
               "ﾃｷｽﾄ      : Hello\r\n"
               "著作権    : (c) 1999\r\n"
               "歌詞      : a.b.c\r\n"
               "ﾃｷｽﾄｲﾍﾞﾝﾄ : x\r\n");

  // The line "ﾃｷｽﾄ      : " + text + CR LF needs its bytes, its NUL and one more.
  const std::string label = "ﾃｷｽﾄ      : ";
  // The first text needs label + 10 + 2 + 1 + 1 = label + 14 bytes. One byte less drops it, and
  // the nine-digit line after it needs just label + 13 and goes in.
  for (uint32_t size : {uint32_t(label.size() + 10 + 3), uint32_t(label.size() + 10 + 4)}) {
    SCOPED_TRACE(size);
    MidiTrack t;
    t.Text(0, 1, "0123456789").Text(0, 1, "012345678").Text(0, 1, "").EndOfTrack();
    std::vector<char> buffer(size, 0);
    Song fit;
    fit.info.text = buffer.data();
    fit.info.textSize = size;
    fit.ReadTracks(0, {t});
    const bool first = size > label.size() + 13;
    // A line that does not fit is dropped whole; a shorter one after it may still fit.
    EXPECT_EQ(std::string(buffer.data()), first ? label + "0123456789\r\n" : label + "012345678\r\n");
  }
}

TEST(MidiTexts, TitleComesFromTheFirstTrackNameAtTickZero) {
  struct Case {
    const char* name;
    std::vector<MidiTrack> tracks;
    const char* title;
  };
  MidiTrack first, second, late, other;
  first.Text(0, 3, "Song").Text(0, 3, "Second name").EndOfTrack();
  late.Text(1, 3, "Late").EndOfTrack();
  second.Text(0, 3, "Track two").EndOfTrack();
  other.Text(0, 1, "Text").Text(0, 4, "Piano").EndOfTrack();
  // Only text type 3 is a track name. In the third case the first track has none, and the name in
  // the second track is still not used.
  std::vector<Case> cases = {
      {"first of two names", {first}, "Song"},
      {"a name after tick 0", {late}, ""},
      {"a name of the second track", {other, second}, ""},
      {"names of other kinds", {other}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Song s;
    s.ReadTracks(1, c.tracks);
    EXPECT_STREQ(s.title, c.title);
  }
  // A name longer than the title buffer is not taken, and a later one may be.
  MidiTrack longName;
  // 96 letters and a NUL need 97 bytes and title has 96, so this name is passed over; the report
  // text still takes it.
  longName.Text(0, 3, std::string(96, 'n')).Text(0, 3, "Short").EndOfTrack();
  Song s;
  s.ReadTracks(0, {longName});
  EXPECT_STREQ(s.title, "Short");
  EXPECT_NE(std::string(s.text).find("ﾄﾗｯｸ名    : nnn"), std::string::npos);
}

TEST(MidiReadModes, HeaderOnlyGivesTitleTextLengthAndCountAlone) {
  MidiTrack a;
  a.Text(0, 3, "Name")
      .Controller(0, 0, 7, 100)
      .Controller(0, 0, 7, 100)
      .NoteOn(96, 0, 60, 100)
      .NoteOff(96, 0, 60)
      .EndOfTrack();
  Song full, header;
  // Bit 0 is channel 0, where all events of this track lie.
  MutedChannelMask = 1;  // the header read keeps everything, the full one drops channel 0
  const ChannelMask drums = DrumChannelMask = ChannelMask(0x5A5A);
  header.ReadTracks(0, {a}, kReadFlagHeaderOnly);
  EXPECT_EQ(DrumChannelMask, drums);
  full.ReadTracks(0, {a}, 0);
  // The mask is global and is cleared before the first assertion that could leave the test.
  MutedChannelMask = 0;
  ASSERT_EQ(header.result, 1);
  EXPECT_EQ(header.info.events, nullptr);
  // Two controllers, a note-on, a note-off and EndOfSong, counted though no array is built.
  EXPECT_EQ(header.info.eventCount, 5);
  // Time runs from the first sounding note: the note-on lies at tick 96 and the note-off at 192,
  // which leaves 96 ticks.
  EXPECT_EQ(header.info.length, 96 * kTick);
  EXPECT_STREQ(header.title, "Name");
  EXPECT_STREQ(header.text, full.text);
  EXPECT_EQ(full.info.eventCount, 1);
  EXPECT_EQ(full.info.length, 0u);  // nothing sounds: no origin, no length
}

struct BadFile {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
};

std::vector<uint8_t> Replace(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
  std::copy(with.begin(), with.end(), bytes.begin() + long(at));
  return bytes;
}
// n may not exceed the size, or the unsigned subtraction wraps.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

TEST(MidiFailures, EachGivesOneMessageAndNoEvents) {
  MidiTrack a;
  a.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).EndOfTrack();
  // Offsets used below: name 0, length 4, format 8, track count 10, division 12, and the first
  // track chunk at 14.
  const std::vector<uint8_t> good = SongBytes(1, 96, {a});
  MidiTrack hugeSysEx;
  hugeSysEx.AutoEnd(false);
  // 8F FF FF 7F is 0x1FFFFFF, about 33 million bytes, while one byte follows.
  hugeSysEx.Event(0, {0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x41});
  MidiTrack hugeMeta;
  hugeMeta.AutoEnd(false);
  hugeMeta.Event(0, {0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a', 'b'});
  MidiTrack hugeEscape;
  hugeEscape.AutoEnd(false);
  hugeEscape.Event(0, {0xF7, 0x8F, 0xFF, 0xFF, 0x7F, 0x00});
  MidiTrack noEnd;
  noEnd.AutoEnd(false);
  noEnd.NoteOn(0, 0, 60, 100);
  MidiTrack zeroAtEnd;
  zeroAtEnd.AutoEnd(false);
  // Delta 0 and then a data byte 0 under the running note-on, whose second data byte is past the
  // end.
  zeroAtEnd.NoteOn(0, 0, 60, 100).Raw({0x00, 0x00});
  const std::vector<BadFile> cases = {
      {"empty", {}, "fixture.mid MIDI ヘッダの読み込みに失敗しました"},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 13),
       "fixture.mid MIDI ヘッダの読み込みに失敗しました"},
      {"not MThd", Replace(good, 0, {'R', 'I', 'F', 'F'}), "fixture.mid は MIDI ファイルではありません"},
      {"header length 5", Replace(good, 4, {0, 0, 0, 5}), "fixture.mid は MIDI ファイルではありません"},
      {"division 0", Replace(good, 12, {0, 0}), "fixture.mid は MIDI ファイルではありません"},
      {"format 3", Replace(good, 8, {0, 3}), "fixture.mid: 未知の MIDI ファイル形式 3"},
      {"no track", std::vector<uint8_t>(good.begin(), good.begin() + 14),
       "fixture.mid トラックヘッダの読み込みに失敗しました"},
      {"more tracks announced than present", Replace(good, 10, {0, 2}),
       "fixture.mid トラックヘッダの読み込みに失敗しました"},
      {"not MTrk", Replace(good, 14, {'M', 'T', 'r', 'x'}), "fixture.mid MIDI ファイルは壊れています"},
      {"track cut short", Cut(good, 2), "fixture.mid: ReadMidiEvent: 0"},
      {"track without its end", SongBytes(0, 96, {noEnd}), "fixture.mid: ReadMidiEvent: 0"},
      {"a zero byte at the very end", SongBytes(0, 96, {zeroAtEnd}), "fixture.mid: ReadMidiEvent: 0"},
      {"system exclusive longer than the file", SongBytes(0, 96, {hugeSysEx}),
       "fixture.mid: ReadMidiEvent: 0"},
      {"meta event longer than the file", SongBytes(0, 96, {hugeMeta}), "fixture.mid: ReadMidiEvent: 0"},
      {"escape longer than the file", SongBytes(0, 96, {hugeEscape}), "fixture.mid: ReadMidiEvent: 0"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    Song s;
    s.Read(c.bytes, 3);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.info.events, nullptr);
    // The whole list is compared, so a second message for the same failure is an error too.
    EXPECT_EQ(s.messages.texts, std::vector<std::string>{c.message});
  }
}

TEST(MidiFailures, FailedAllocationsFailTheReadWithOneMessage) {
  MidiTrack a;
  for (int i = 0; i < 20; ++i) a.NoteOn(1, 0, 40 + i, 100).NoteOff(1, 0, 40 + i);
  a.EndOfTrack();
  const std::vector<uint8_t> bytes = SongBytes(0, 96, {a});
  // 41 nodes: three list chunks, then the event array.
  for (int allowed = 0; allowed < 4; ++allowed) {
    SCOPED_TRACE(allowed);
    SetMidiReaderAllocationLimitForTesting(allowed);
    Song s;
    s.Read(bytes, 3);
    // The limit is lifted before the assertions, since a failed ASSERT leaves the test and the
    // limit would stay for the others.
    SetMidiReaderAllocationLimitForTesting(-1);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.info.events, nullptr);
    ASSERT_EQ(s.messages.texts.size(), 1u);
    EXPECT_NE(s.messages.texts[0].find("メモリ獲得は出来ませんでした"), std::string::npos);
  }
  // The fourth allocation is the event array, so four is the smallest limit that lets the read
  // finish.
  SetMidiReaderAllocationLimitForTesting(4);
  Song s;
  s.Read(bytes, 3);
  SetMidiReaderAllocationLimitForTesting(-1);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.info.eventCount, 41);
}

TEST(LoadMidiFile, NamesAndMissingFiles) {
  MidiFileInfo info{};
  info.rate = kRate;
  {
    MessageCapture m;
    EXPECT_EQ(LoadMidiFile(nullptr, &info, 3), 0);
    EXPECT_EQ(m.texts, std::vector<std::string>{"ファイル名がありません"});
  }
  const std::string missing = ::testing::TempDir() + "/no such song.mid";
  {
    MessageCapture m;
    EXPECT_EQ(LoadMidiFile(missing.c_str(), &info, 3), 0);
    EXPECT_EQ(m.texts.size(), 1u);
  }
  {
    MessageCapture m;  // a list reading headers stays quiet about missing files
    EXPECT_EQ(LoadMidiFile(missing.c_str(), &info, kReadFlagHeaderOnly), 0);
    EXPECT_TRUE(m.texts.empty());
  }
  EXPECT_EQ(info.events, nullptr);
}

// ---- real songs -------------------------------------------------------------------------

std::vector<std::string> OpenMsxSongs() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(VELMO_OPENMSX_DIR))
    if (entry.path().extension() == ".mid") files.push_back(entry.path().string());
  // Directory order is unspecified, and the mutation test picks songs by index; sorting makes its
  // fixed seed give the same files everywhere.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A plain walk over a song's tracks by their chunk lengths: tempo changes, the first
// sounding note and the last event that plays (notes, the controllers the engine knows,
// programs, pressure, pitch wheel, tempo), all in ticks.
struct TempoWalk {
  uint32_t division = 0;
  std::map<uint64_t, uint32_t> tempi;  // tick -> tempo (the last one at a tick wins)
  uint64_t firstNote = UINT64_MAX;
  uint64_t lastEvent = 0;

  // Needs a complete, well-formed song, with the 14 header bytes and each event's data present.
  // The division is taken as ticks per quarter.
  explicit TempoWalk(const std::vector<uint8_t>& f) {
    division = uint32_t(f[12] << 8 | f[13]);
    const int format = f[8] << 8 | f[9];
    uint64_t formatTwoStart = 0;
    size_t at = 8 + (size_t(f[4]) << 24 | size_t(f[5]) << 16 | size_t(f[6]) << 8 | f[7]);
    while (at + 8 <= f.size()) {
      const size_t length =
          size_t(f[at + 4]) << 24 | size_t(f[at + 5]) << 16 | size_t(f[at + 6]) << 8 | f[at + 7];
      const bool track = std::memcmp(&f[at], "MTrk", 4) == 0;
      size_t p = at + 8;
      const size_t end = std::min(f.size(), p + length);
      // Moved on before the name is acted on, so a chunk that is not a track is stepped over by
      // its length.
      at = p + length;
      if (!track) continue;
      // Tracks of format 2 follow one another; in the other formats each starts at 0.
      uint64_t tick = format == 2 ? formatTwoStart : 0;
      int running = 0;
      auto varLen = [&] {
        uint64_t v = 0;
        for (int i = 0; i < 4 && p < end; ++i) {
          const uint8_t b = f[p++];
          v = v << 7 | (b & 0x7F);
          if (!(b & 0x80)) break;
        }
        return v;
      };
      while (p < end) {
        tick += varLen();
        if (p >= end) break;
        // A byte below 0x80 is already data: p stays on it and the status of the last channel
        // message is used.
        int status = f[p];
        if (status >= 0x80) ++p;
        if (status == 0xFF) {
          const int type = f[p++];
          const size_t n = size_t(varLen());
          if (type == 0x51 && n == 3) {
            tempi[tick] = uint32_t(f[p] << 16 | f[p + 1] << 8 | f[p + 2]);
            lastEvent = std::max(lastEvent, tick);
          }
          p += n;
          if (type == 0x2F) break;
          continue;
        }
        if (status == 0xF0 || status == 0xF7) {
          p += size_t(varLen());
          continue;
        }
        if (status < 0x80) status = running;
        // Meta and system-exclusive events have left the loop body above, so only channel messages
        // change the running status.
        running = status;
        const int kind = status >> 4;
        const int d1 = f[p], d2 = (kind == 0xC || kind == 0xD) ? 0 : f[p + 1];
        p += (kind == 0xC || kind == 0xD) ? 1 : 2;
        if (kind == 0x9 && d2 > 0) firstNote = std::min(firstNote, tick);
        static constexpr int kKnownControllers[] = {0,  1,   7,   10,  11,  64,  66,  91,
                                                    93, 120, 121, 123, 124, 125, 126, 127};
        // The reader makes no event for other controllers, so they must not extend the expected
        // length.
        if (kind != 0xB || std::find(std::begin(kKnownControllers), std::end(kKnownControllers), d1) !=
                               std::end(kKnownControllers))
          lastEvent = std::max(lastEvent, tick);
      }
      formatTwoStart = std::max(formatTwoStart, tick);
    }
  }

  // Adds up the stretches between tempo changes, starting at the first note; changes before it
  // only set the tempo. With division 96, a first note at 0 and tempo 250000 from tick 96, tick
  // 192 is at 96 * 0.5 / 96 + 96 * 0.25 / 96 = 0.75 seconds. tick must not lie before firstNote,
  // as the subtraction is unsigned.
  double SecondsTo(uint64_t tick) const {
    double seconds = 0;
    uint64_t from = firstNote;
    uint32_t tempo = 500000;
    for (auto [at, t] : tempi) {
      if (at >= tick) break;
      if (at > from) {
        seconds += double(at - from) * tempo / (division * 1e6);
        from = at;
      }
      tempo = t;
    }
    return seconds + double(tick - from) * tempo / (division * 1e6);
  }
};

TEST(OpenMsxSongs, ReadWithoutMessagesAtTheirTempoMapLength) {
  const std::vector<std::string> files = OpenMsxSongs();
  ASSERT_EQ(files.size(), 31u);
  auto synth = std::make_unique<SynthState>();
  std::memset(static_cast<void*>(synth.get()), 0, sizeof *synth);
  // The memset leaves the bank pointers null, and the full read marks tones in bank 0, so they are
  // set by hand.
  synth->ToneBanks.banks[0] = synth->ToneBanks.bank0;
  synth->DrumSets.banks[0] = synth->DrumSets.bank0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    Song s;
    s.info.synthState = synth.get();
    s.result = LoadMidiFile(path.c_str(), &s.info, 3);
    ASSERT_EQ(s.result, 1);
    EXPECT_TRUE(s.messages.texts.empty()) << s.messages.texts[0];
    EXPECT_EQ(s.info.fileSize, std::filesystem::file_size(path));

    const TempoWalk walk(FileBytes(path));
    // UINT64_MAX means no note was found, and SecondsTo would have no start.
    ASSERT_NE(walk.firstNote, UINT64_MAX);
    EXPECT_NEAR(double(s.info.length) / kRate, walk.SecondsTo(walk.lastEvent), 0.001);

    ASSERT_GT(s.info.eventCount, 1);
    const PlayEvent& end = s.info.events[s.info.eventCount - 1];
    EXPECT_EQ(end.type, EndOfSong);
    EXPECT_EQ(end.time, s.info.length);
    for (int i = 1; i < s.info.eventCount; ++i) ASSERT_LE(s.info.events[i - 1].time, s.info.events[i].time);

    // The header read agrees on length, title and text.
    Song header;
    header.result = LoadMidiFile(path.c_str(), &header.info, kReadFlagHeaderOnly);
    EXPECT_EQ(header.result, 1);
    EXPECT_EQ(header.info.length, s.info.length);
    EXPECT_STREQ(header.title, s.title);
    EXPECT_STREQ(header.text, s.text);
  }
  // Something was marked for loading.
  int marked = 0;
  // bank0 is shared by all songs, so the marks of the whole set are counted here.
  for (const BankEntry& e : synth->ToneBanks.bank0) marked += e.instrument == INSTRUMENT_TO_LOAD;
  EXPECT_GT(marked, 0);
}

TEST(OpenMsxSongs, RandomMutationsNeverCrashOrReadOutside) {
  const std::vector<std::string> files = OpenMsxSongs();
  ASSERT_FALSE(files.empty());
  std::vector<std::vector<uint8_t>> songs;
  for (const std::string& f : files) songs.push_back(FileBytes(f));
  auto synth = std::make_unique<SynthState>();
  std::memset(static_cast<void*>(synth.get()), 0, sizeof *synth);
  synth->ToneBanks.banks[0] = synth->ToneBanks.bank0;
  synth->DrumSets.banks[0] = synth->DrumSets.bank0;
  // A fixed seed makes every run try the same edits, so a failure can be repeated.
  std::mt19937 random(20240611);
  int read = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = songs[random() % songs.size()];
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 5) {
        case 0:
          bytes[at] = uint8_t(random());
          break;
        case 1:
          bytes[at] ^= uint8_t(1u << (random() % 8));
          break;
        case 2:  // lengths and delta times that claim the world
          bytes[at] = 0xFF;
          break;
        case 3:
          // At least one byte stays, because the next edit divides by bytes.size().
          bytes.resize(std::max<size_t>(at, 1));
          break;
        default:
          // A byte with its top bit set reads as a status or as a number that goes on, and all
          // bytes behind it move by one.
          bytes.insert(bytes.begin() + long(at), uint8_t(0x80 | random()));
          break;
      }
    }
    Song s;
    s.info.synthState = synth.get();
    s.Read(bytes, random() % 2 ? 3 : kReadFlagHeaderOnly);
    if (s.result) {
      ++read;
      // A header read succeeds with events null, so the closing event is checked only for full
      // reads.
      if (s.info.events) {
        EXPECT_EQ(s.info.events[s.info.eventCount - 1].type, EndOfSong);
        EXPECT_EQ(s.info.events[s.info.eventCount - 1].time, s.info.length);
      }
    } else {
      EXPECT_EQ(s.info.events, nullptr);
    }
  }
  // If every mutated song were refused, the checks on finished reads would never run.
  EXPECT_GT(read, 0);
}

}  // namespace
