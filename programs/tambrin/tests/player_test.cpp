// The player against a recording MIDI device on a virtual clock: what the reader makes of
// a file, the exact messages a song sends, seeking, pausing, late events, the play-list
// walk and the choice of device; and one run on a real thread and clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/helpers/capture_sink.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"
#include "programs/tambrin/midi_out_player.h"
#include "programs/tambrin/tests/helpers/recording_midi_out.h"

using smf::MidiBuilder;
using smf::MidiTrack;
using Strings = std::vector<std::string>;

namespace {

// The text under which the log holds GM System On. It arrives once at a song's start and again
// after a seek back, so tests use it as the zero point of song time and as the sign that another
// song has begun.
const char kGmOn[] = "F0 7E 7F 09 01 F7";

class PlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    virtual_clock::Reset();
    player.backend = &device;
    player.sink = &sink;
    player.clock = virtual_clock::Now;
    player.sleep = virtual_clock::Sleep;
  }
  // The sleep hooks capture locals of the test body by reference, so they must be gone before the
  // next test sleeps.
  void TearDown() override { virtual_clock::Reset(); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Plays one file on an open device; the result of PlayFile.
  int Play(const std::vector<uint8_t>& bytes) {
    const std::string path = Write("song.mid", bytes);
    // The device stays open between calls within one test, so only the first song's log begins
    // with an "open" entry.
    if (!player.deviceOpen) {
      EXPECT_EQ(player.OpenDevice(), 0);
    }
    return player.PlayFile(path.c_str(), 1);
  }
  // Milliseconds from the song's start (its GM System On) to the first arrival of text.
  int32_t ArrivalMs(const std::string& text, size_t skip = 0) const {
    uint32_t start = 0;
    for (const auto& e : device.log) {
      if (e.text == kGmOn) start = e.time;
      if (e.text == text && skip-- == 0) return int32_t(e.time - start);
    }
    return -1;
  }

  ScratchFolder dir;
  RecordingMidiOut device;
  CaptureSink sink;
  // Declared last and so destroyed first, while the device and sink it points to still exist.
  MidiOutPlayer player;
};

TEST_F(PlayerTest, TicksBecomeMillisecondsThroughTempoChanges) {
  MidiBuilder midi(1, 480);
  midi.AddTrack()
      .Tempo(0, 250000)
      .NoteOn(480, 0, 60, 100)   // 250 ms
      .Tempo(0, 1000000)         // same tick: the note above keeps 250 ms
      .NoteOn(0, 0, 62, 100)     // 250 ms
      .NoteOn(480, 0, 64, 100);  // 250 + 1000 ms
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  EXPECT_EQ(ArrivalMs("90 3C 64"), 250);
  EXPECT_EQ(ArrivalMs("90 3E 64"), 250);
  EXPECT_EQ(ArrivalMs("90 40 64"), 1250);
  // The length stops at the last event, 250 + 1000 ms, while the position runs on to the last
  // millisecond of that second.
  EXPECT_EQ(player.songLengthMs, 1250);
  // The end marker lets the song ring to the next whole second.
  EXPECT_EQ(player.positionMs, 1999);
}

TEST_F(PlayerTest, SongSendsItsMessagesAsTheyStand) {
  // The two tracks are merged by tick, and within one tick the first track's events go first. A
  // port message, FF 21 and the port number, is sent only where the next event belongs to another
  // port than the one before it.
  MidiBuilder midi(1, 480);
  midi.AddTrack()
      .SysEx(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})
      .Text(0, 1, "\x90\x40\x7F")  // a meta event is exactly its length
      .ProgramChange(0, 0, 5)
      .Event(0, {0x90, 0x3C, 0x64})
      .Event(10, {0x3E, 0x64})  // running status
      .Event(0, {0xC3, 0x85})   // data bytes are kept to 7 bits
      .NoteOff(480, 0, 60);
  // The first track's release falls on tick 10 + 480 = 490, so 491 puts this one a single tick
  // later and forces one more change of port between the two.
  midi.AddTrack().Port(0, 1).NoteOn(0, 9, 36, 100).Event(0, {0xD9, 0x20}).NoteOff(491, 9, 36);
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  const Strings expected = {"open 1",   kGmOn,      "reset",    "F0 41 10 42 12 40 00 7F 00 41 F7",
                            "C0 05",    "90 3C 64", "FF 21 01", "99 24 64",
                            "D9 20",    "FF 21 00", "90 3E 64", "C3 05",
                            "80 3C 00", "FF 21 01", "89 24 00"};
  EXPECT_EQ(device.Texts(), expected);

  // The next song starts back on port 0.
  device.log.clear();
  // The first run ended on port 1, which is why a port message now comes ahead of everything else.
  // There is no "open", because the device was left open.
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  const Strings start = {"FF 21 00", kGmOn, "reset"};
  const Strings second = device.Texts();
  EXPECT_EQ(Strings(second.begin(), second.begin() + 3), start);
}

TEST_F(PlayerTest, StraySystemByteIsReportedOnceAndTheSongPlays) {
  MidiBuilder midi(0, 480);
  midi.AddTrack().NoteOn(0, 0, 60, 100).Event(0, {0xF8}).NoteOff(240, 0, 60);
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  // 0x07 is the high nibble of 0xF8 without its top bit. The release after the stray byte must
  // still be read at its proper place.
  EXPECT_EQ(sink.BoxTexts(), Strings{"未処理: status 0x07"});
  EXPECT_EQ(device.TextsFrom("90 3C 64"), (Strings{"90 3C 64", "80 3C 00"}));
}

TEST_F(PlayerTest, AFloodOfStrayBytesIsShownThreeTimesAndThenCounted) {
  MidiBuilder midi(0, 480);
  MidiTrack& t = midi.AddTrack().NoteOn(0, 0, 60, 100);
  for (int i = 0; i < 100; ++i) t.Event(0, {0xF8});
  t.NoteOff(240, 0, 60);
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  // 100 stray bytes give three boxes of their own and a fourth that accounts for the other 97.
  EXPECT_EQ(sink.BoxTexts(), (Strings{"未処理: status 0x07", "未処理: status 0x07", "未処理: status 0x07",
                                      "未処理: status 0x07 (同じメッセージがさらに 97 回)"}));
}

// Time code: -25 frames of 40 ticks are 1000 ticks a second, whatever the tempo says.
TEST_F(PlayerTest, SmpteDivisionGivesTicksOfFixedLength) {
  // The high byte 0xE7 is -25 as a signed byte and the low byte 0x28 is 40. One tick is thus one
  // millisecond, and the 2000 and 500 ticks below can be read as times.
  MidiBuilder midi(0, 0xE728);
  midi.AddTrack().Tempo(0, 250000).NoteOn(2000, 0, 60, 100).NoteOff(500, 0, 60);
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  EXPECT_EQ(ArrivalMs("90 3C 64"), 2000);
  EXPECT_EQ(player.songLengthMs, 2500);
}

// Each track starts without a running status: a data byte there does not continue the
// status of the track, or the song, before it.
TEST_F(PlayerTest, RunningStatusBelongsToItsTrack) {
  MidiBuilder midi(1, 480);
  midi.AddTrack().NoteOn(0, 1, 60, 100).NoteOff(480, 1, 60);
  // Two data bytes with no status before them in this track. They come out as 80 3E 64; carrying
  // over the first track's last status would give 81 3E 64 instead.
  midi.AddTrack().Event(240, {0x3E, 0x64});
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  EXPECT_EQ(device.TextsFrom("91 3C 64"), (Strings{"91 3C 64", "80 3E 64", "81 3C 00"}));
}

// Ticks that would pass 2^32 stay at the latest tick instead of wrapping to the start.
TEST_F(PlayerTest, TicksSaturateInsteadOfWrapping) {
  MidiBuilder midi(0, 480);
  MidiTrack& t = midi.AddTrack().NoteOn(0, 0, 60, 100);
  // 0x0FFFFFFF is the longest delta a MIDI file can hold. Sixteen of them add up to 4294967280,
  // still 16 below 2^32, so the seventeenth is the one that would wrap.
  for (int i = 0; i < 17; ++i) t.Event(0x0FFFFFFF, {0xB0, 7, uint8_t(i)});
  t.NoteOff(0, 0, 60);
  const std::string path = Write("long.mid", midi.Build());
  player.fileName = path;
  // Only reads the file and looks at the event list, since playing it would mean sleeping through
  // billions of ticks. As PlayFile is not involved, the test closes the file and frees the list
  // itself.
  ASSERT_EQ(player.file.OpenDiskFile(path.c_str()), 1);
  ASSERT_EQ(player.ReadHeader(), 1);
  player.file.Close();
  std::vector<int> volumes;
  int events = 0;
  for (const MidiOutEvent* e = player.head; e; e = e->next, ++events)
    if (!e->data && (e->message & 0xFF) == 0xB0) volumes.push_back(int(e->message >> 16));
  // The 19 are the note on, 17 controllers and the note off.
  EXPECT_EQ(events, 1 + 19 + 1) << "head, the song's events, the end marker";
  std::vector<int> inOrder(17);
  for (int i = 0; i < 17; ++i) inOrder[size_t(i)] = i;
  // The controller values number the events in file order. A wrapped tick would sort the last one
  // near the start and break the sequence.
  EXPECT_EQ(volumes, inOrder);
  player.FreeList();
}

TEST_F(PlayerTest, OverlongSystemExclusiveIsDropped) {
  MidiBuilder midi(0, 480);
  // The leading F0 is not part of these bytes but counts towards the limit: this message is one
  // byte too long with it, and the next one fills the limit exactly.
  std::vector<uint8_t> big(kMidiOutLongLimit, 0x10);
  big.back() = 0xF7;
  std::vector<uint8_t> fits(kMidiOutLongLimit - 1, 0x11);
  fits.back() = 0xF7;
  midi.AddTrack().SysEx(0, big).SysEx(0, fits).NoteOn(0, 0, 60, 1);
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  const Strings texts = device.TextsFrom("reset");
  ASSERT_EQ(texts.size(), 3u);
  // Each byte takes two digits and a space, except that the first has no space before it.
  EXPECT_EQ(texts[1].size(), kMidiOutLongLimit * 3 - 1);  // the whole message that fits
  EXPECT_EQ(texts[2], "90 3C 01");
}

// Broken and lying files: each is refused with its message, sends nothing and leaks
// nothing (the sanitizer build checks the last).
TEST_F(PlayerTest, BrokenFilesAreRefused) {
  // Builds the 14 bytes of a file header, numbers high byte first, so that each case can spoil one
  // field alone.
  auto header = [](uint16_t format, uint16_t tracks, uint16_t division) {
    return std::vector<uint8_t>{'M',
                                'T',
                                'h',
                                'd',
                                0,
                                0,
                                0,
                                6,
                                uint8_t(format >> 8),
                                uint8_t(format),
                                uint8_t(tracks >> 8),
                                uint8_t(tracks),
                                uint8_t(division >> 8),
                                uint8_t(division)};
  };
  // Wraps the body in a track whose length field is correct, so whatever is wrong lies inside the
  // body.
  auto withTrack = [&](std::vector<uint8_t> body, uint16_t division = 480) {
    std::vector<uint8_t> f = header(0, 1, division);
    const uint32_t n = uint32_t(body.size());
    f.insert(f.end(), {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  MidiBuilder two(1, 480);
  two.AddTrack().NoteOn(0, 0, 60, 1);
  // The header promises two tracks but only one follows, so the reader runs out of file at the
  // second track header.
  two.TrackCountOverride(2);
  // The length cases claim far more than is there: 8F FF FF 7F decodes to 33554431 bytes with one
  // present, 0x40 to 64 with one present, and 0x7F to 127 with two present. The reader has to
  // compare a length with what is left of the file before relying on it.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // a part of the one message expected
  } cases[] = {
      {"division 0", withTrack({0x00, 0xFF, 0x2F, 0x00}, 0), "は MIDI ファイルではありません"},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "は MIDI ファイルではありません"},
      {"header length 5",
       {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 1, 0xE0},
       "は MIDI ファイルではありません"},
      {"format 3", header(3, 1, 480), "未知の MIDI ファイル形式 3"},
      {"no track", header(0, 1, 480), "トラックヘッダの読み込みに失敗しました"},
      {"more tracks counted", two.Build(), "トラックヘッダの読み込みに失敗しました"},
      {"not a track",
       [&] {
         // Length 0 and a full eight bytes, so the tag alone makes this chunk wrong.
         auto f = header(0, 1, 480);
         f.insert(f.end(), {'M', 'T', 'r', 'x', 0, 0, 0, 0});
         return f;
       }(),
       "MIDI ファイルは壊れています"},
      {"no end of track", withTrack({0x00, 0x90, 0x3C, 0x64}), "ReadMidiEvent"},
      {"sysex longer than the file", withTrack({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x41}),
       "MIDI ファイルは壊れています"},
      {"escape longer than the file", withTrack({0x00, 0xF7, 0x40, 0x01}), "MIDI ファイルは壊れています"},
      {"meta longer than the file", withTrack({0x00, 0xFF, 0x51, 0x7F, 0x07, 0xA1}),
       "MIDI ファイルは壊れています"},
      {"note cut short", withTrack({0x00, 0x90, 0x3C}), "MIDI ファイルは壊れています"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.Clear();
    device.log.clear();
    const std::string path = Write("bad.mid", c.bytes);
    EXPECT_EQ(player.PlayFile(path.c_str(), 1), ResultNotRead);
    // The second box is printed on failure because the first is the expected one. Index 1 exists
    // there: the count is neither 0 nor 1 when that branch is reached.
    ASSERT_EQ(sink.BoxTexts().size(), 1u) << (sink.BoxTexts().empty() ? "" : sink.BoxTexts()[1]);
    EXPECT_NE(sink.BoxTexts()[0].find(c.message), std::string::npos) << sink.BoxTexts()[0];
    EXPECT_TRUE(device.log.empty());
    // A refused file must not leave a partly built event list behind for the next one.
    EXPECT_EQ(player.head, nullptr);
  }
  sink.Clear();
  EXPECT_EQ(player.PlayFile((dir / "missing.mid").c_str(), 1), ResultNotRead);
  // 2 is the system's error code for a file that does not exist.
  EXPECT_EQ(sink.BoxTexts(), Strings{(dir / "missing.mid") + " ファイルオープンエラー : 2"});
  sink.Clear();
  EXPECT_EQ(player.PlayFile("", 1), ResultNotRead);
  EXPECT_EQ(sink.BoxTexts(), Strings{"ファイル名がありません"});
}

TEST_F(PlayerTest, SeekBackReplaysControllersAndProgramsButNoNotes) {
  MidiBuilder midi(0, 480);
  auto& t = midi.AddTrack();
  t.ProgramChange(0, 0, 16).Controller(0, 0, 10, 64);
  // Volumes 10, 20 up to 100 arrive 50 ms apart, the last at 450 ms. All ten lie before the place
  // the seek lands on, yet the replay is to send only the final one, 100 or 0x64.
  for (int i = 0; i < 10; ++i) t.Controller(i ? smf::TicksForMs(50) : 0, 0, 7, 10 * (i + 1));
  t.NoteOn(smf::TicksForMs(50), 0, 60, 100).NoteOff(smf::TicksForMs(3500), 0, 60);
  bool posted = false;
  virtual_clock::onSleep = [&](uint32_t now) {
    // The virtual clock starts at 100000, so this is two seconds in. A seek does not turn the
    // clock back, so without the flag the condition would hold at every later sleep and the song
    // would be sent back again and again.
    if (!posted && now >= 100000 + 2000) {
      posted = true;
      player.Post(CmdBack1s);
    }
  };
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  ASSERT_TRUE(posted);
  const Strings afterSeek = device.TextsFrom("90 3C 64");
  // The note began at 500 ms, before the target of about one second, and is not struck again; its
  // release still comes when due.
  const Strings expected = {"90 3C 64", kGmOn, "reset", "C0 10", "B0 0A 40", "B0 07 64", "80 3C 00"};
  EXPECT_EQ(afterSeek, expected);
  // The rest of the song keeps its time: the note ends 4 s into the song, 1 s later.
  EXPECT_GE(ArrivalMs("80 3C 00"), 2900);
  EXPECT_LE(ArrivalMs("80 3C 00"), 3100);
}

TEST_F(PlayerTest, SeekToOrPastTheEndPlaysTheNextSong) {
  MidiBuilder midi(0, 480);
  midi.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(smf::TicksForMs(5000), 0, 60);
  // The song is five seconds long. Seeking to second 5 reaches its end and gives ResultNext, while
  // second 3, or one second on from about 1 s, leaves a rest that plays out normally.
  struct Case {
    int code, value, result;
  } cases[] = {
      {CmdSeekTo, 5, ResultNext}, {CmdSeekTo, 3, ResultSongEnded}, {CmdForward1s, 0, ResultSongEnded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code * 100 + c.value);
    bool posted = false;
    virtual_clock::onSleep = [&](uint32_t) {
      // Tests the song's position and not the clock, which runs on from case to case. The flag
      // keeps the forward command from being repeated until it passes the end.
      if (!posted && player.positionMs >= 1000) {
        posted = true;
        player.Post(c.code, c.value);
      }
    };
    EXPECT_EQ(Play(midi.Build()), c.result);
  }
}

TEST_F(PlayerTest, PauseSilencesBothPortsAndResumesWhereItStopped) {
  MidiBuilder midi(0, 480);
  midi.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(smf::TicksForMs(2000), 0, 60);
  bool posted = false;
  virtual_clock::onSleep = [&](uint32_t) {
    if (!posted && player.positionMs >= 1000) {
      posted = true;
      player.Post(CmdPause);
    }
  };
  uint32_t pausedAt = 0;
  int soundOff = 0;
  device.onShort = [&](uint32_t message) {
    // Matches B0 to BF with 78 00, all sound off on any channel. The 32nd one is the last of 16
    // channels on two ports, so the silencing is complete when the resume comes.
    if ((message & 0xFFFFF0) != 0x0078B0 || ++soundOff != 32) return;
    // The user takes five seconds to resume.
    pausedAt = virtual_clock::now;
    // The song runs on the test's own thread, so nobody else could resume it. The time jump and
    // the event both have to happen inside this callback.
    virtual_clock::now += 5000;
    player.resumeEvent.Set();
  };
  EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
  Strings expected = {"FF 21 01"};
  // Port 1 is silenced first and port 0 last, which leaves the song's own port selected; the
  // release that follows therefore needs no port message.
  for (int port = 1; port >= 0; --port) {
    if (port == 0) expected.push_back("FF 21 00");
    for (int ch = 0; ch < 16; ++ch) {
      char b[16];
      std::snprintf(b, sizeof b, "B%X 78 00", ch);
      expected.push_back(b);
    }
  }
  expected.push_back("80 3C 00");
  EXPECT_EQ(device.TextsFrom("FF 21 01"), expected);
  // The note ends after the rest of its two seconds, counted from the resume.
  const uint32_t ended = device.log[device.log.size() - 1].time;
  // Paused at about 1000 ms of 2000, the note has about another 1000 ms to go after the five
  // seconds; 150 ms either way allows for the sleep steps.
  EXPECT_GE(ended - pausedAt, 5000u + 850u);
  EXPECT_LE(ended - pausedAt, 5000u + 1150u);
}

TEST_F(PlayerTest, LagBeyond200MsIsDroppedInsteadOfPlayedFast) {
  struct Case {
    uint32_t stall;
    size_t burst;  // most messages that arrive at one instant
  } cases[] = {{150, 2}, {1000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stall);
    MidiBuilder midi(0, 480);
    auto& t = midi.AddTrack();
    for (int i = 0; i < 20; ++i) t.Controller(i ? smf::TicksForMs(100) : 0, 0, 1, i);
    bool stalled = false;
    virtual_clock::onSleep = [&](uint32_t) {
      if (!stalled && player.positionMs >= 500) {
        stalled = true;
        virtual_clock::now += c.stall;
      }
    };
    device.log.clear();
    EXPECT_EQ(Play(midi.Build()), ResultSongEnded);
    size_t burst = 0, run = 0;
    uint32_t last = 0;
    for (const auto& e : device.log) {
      // rfind with position 0 is a test for the prefix, so only the song's own controllers count
      // towards a run.
      if (e.text.rfind("B0 01", 0) != 0) continue;
      run = e.time == last ? run + 1 : 1;
      last = e.time;
      burst = std::max(burst, run);
    }
    EXPECT_EQ(burst, c.burst);
  }
}

TEST_F(PlayerTest, PlayListWalk) {
  // Song n sets program n, so the log tells which songs played in which order.
  std::vector<std::string> songs;
  for (int n = 0; n < 3; ++n) {
    MidiBuilder midi(0, 480);
    midi.AddTrack().ProgramChange(0, 0, n).NoteOn(smf::TicksForMs(300), 0, 60, 1);
    songs.push_back(Write("song" + std::to_string(n) + ".mid", midi.Build()));
  }
  // Previous on the first entry ends the list without repeat and wraps to the last entry with it.
  // A missing file ends the walk as well, so the entry after it is not played.
  struct Case {
    const char* name;
    int repeat;
    int start;
    int missing;         // entry whose file is gone, -1 none
    int command, after;  // posted once, when this many songs have started
    int stopAfter;       // stop posted when this many songs have started, 0 never
    Strings played;
  } cases[] = {
      {"to the end", 0, 0, -1, 0, 0, 0, {"C0 00", "C0 01", "C0 02"}},
      {"previous at the first stops", 0, 0, -1, CmdPrevious, 1, 0, {"C0 00"}},
      {"previous goes back", 0, 1, -1, CmdPrevious, 1, 0, {"C0 01", "C0 00", "C0 01", "C0 02"}},
      {"previous wraps with repeat", 1, 0, -1, CmdPrevious, 1, 3, {"C0 00", "C0 02", "C0 00"}},
      {"repeat until stopped", 1, 1, -1, 0, 0, 4, {"C0 01", "C0 02", "C0 00", "C0 01"}},
      {"an unreadable file ends the list", 0, 0, 1, 0, 0, 0, {"C0 00"}},
      {"next skips", 0, 0, -1, CmdNext, 1, 0, {"C0 00", "C0 01", "C0 02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.log.clear();
    sink.Clear();
    char** slots = player.playList.Reset(3);
    ASSERT_NE(slots, nullptr);
    for (int n = 0; n < 3; ++n)
      player.playList.list.SetAt(n, n == c.missing ? (dir / "gone.mid").c_str() : songs[n].c_str());
    player.playList.current = c.start;
    player.repeat = c.repeat;
    // Each round starts with no command waiting, so one left from the round before cannot act on
    // this list.
    player.mailbox = 0;
    int started = 0;
    bool posted = false;
    device.onShort = [&](uint32_t message) {
      // Every song holds exactly one program change, at its start, so counting them counts songs.
      // The command is posted at that moment, with the song's note still 300 ms away, and so meets
      // a song in progress.
      if ((message & 0xF0) == 0xC0) ++started;
      if (c.command && !posted && started == c.after) {
        posted = true;
        player.Post(c.command);
      }
      if (started == c.stopAfter) player.Post(CmdStop);
    };
    player.PlayListLoop();
    Strings played;
    for (const auto& t : device.Texts())
      if (t.rfind("C0", 0) == 0) played.push_back(t);
    EXPECT_EQ(played, c.played);
    // However the walk ends, by the last entry, a command or a missing file, the device is closed
    // last.
    EXPECT_EQ(device.Texts().back(), "close");
    EXPECT_EQ(sink.BoxTexts().size(), c.missing >= 0 ? 1u : 0u);
  }
}

// The last notes' releases sound on after a song: neither the next song's reset nor the
// device's close at the end of the list comes before they had their time; stop still
// ends the wait at once.
TEST_F(PlayerTest, TheLastNotesRingOutBeforeTheNextSongOrTheClose) {
  MidiBuilder midi(0, 480);
  midi.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(smf::TicksForMs(300), 0, 60);
  const std::string song = Write("song.mid", midi.Build());
  // Gives the absolute virtual time, unlike ArrivalMs, because the gaps measured here run from one
  // song into the next. The wider signed type holds any clock value and still leaves -1 for "not
  // found".
  auto arrival = [&](const std::string& text, size_t skip) -> int64_t {
    for (const auto& e : device.log)
      if (e.text == text && skip-- == 0) return e.time;
    return -1;
  };
  struct Case {
    const char* name;
    bool stopInTheTail;
  } cases[] = {{"two songs to the end", false}, {"stopped in the tail", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.log.clear();
    char** slots = player.playList.Reset(2);
    ASSERT_NE(slots, nullptr);
    for (int n = 0; n < 2; ++n) player.playList.list.SetAt(n, song.c_str());
    player.playList.current = 0;
    player.repeat = 0;
    player.mailbox = 0;
    uint32_t stoppedAt = 0;
    virtual_clock::onSleep = [&](uint32_t now) {
      const int64_t off = arrival("80 3C 00", 0);
      // The stop goes out 1500 ms after the first song's release, when no event is left and only
      // the wait for the ring-out is running.
      if (c.stopInTheTail && !stoppedAt && off >= 0 && now >= uint32_t(off) + 1500) {
        stoppedAt = now;
        player.Post(CmdStop);
      }
    };
    player.PlayListLoop();
    // The hook refers to stoppedAt, which ends with this round of the loop.
    virtual_clock::onSleep = nullptr;
    const int64_t firstOff = arrival("80 3C 00", 0), close = arrival("close", 0);
    ASSERT_GE(firstOff, 0);
    if (c.stopInTheTail) {
      // Skipping one GM System On asks for the second song's, so -1 means that song did not begin.
      EXPECT_EQ(arrival(kGmOn, 1), -1) << "the next song started after the stop";
      EXPECT_LE(close - int64_t(stoppedAt), 100);
      continue;
    }
    const int64_t secondOn = arrival(kGmOn, 1), lastOff = arrival("80 3C 00", 1);
    ASSERT_GE(secondOn, 0);
    ASSERT_GE(lastOff, 0);
    // Measured from the release of the last note, not from the end of the song's file.
    EXPECT_GE(secondOn - firstOff, int64_t(MidiOutPlayer::kRingOutMs));
    EXPECT_GE(close - lastOff, int64_t(MidiOutPlayer::kRingOutMs));
  }
}

// An explicit id is used as given. With -1 the preferred device is asked for: 1 is among the two
// present, but 2 is out of range and -1 stands for no answer, and both of these fall back to
// opening -1.
TEST_F(PlayerTest, DeviceChoice) {
  struct Case {
    int32_t deviceId;
    int preferred;
    const char* opened;
  } cases[] = {
      {-1, 1, "open 1"},
      {-1, 2, "open -1"},
      {-1, -1, "open -1"},
      {0, 1, "open 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    device.log.clear();
    player.deviceId = c.deviceId;
    device.preferred = c.preferred;
    ASSERT_EQ(player.OpenDevice(), 0);
    player.CloseDevice();
    EXPECT_EQ(device.Texts(), (Strings{c.opened, "close"}));
  }
  device.failOpen = true;
  player.playList.Reset(1);
  player.playList.list.SetAt(0, "unused.mid");
  player.PlayListLoop();
  // One box only: the list stops at the device and does not go on to try the file, which would add
  // a box of its own.
  EXPECT_EQ(sink.BoxTexts(), Strings{"MIDI デバイスのオープンに失敗しました"});
}

// On its own thread with the real clock: stop ends a song mid-way within one slice.
TEST(PlayerThread, StopEndsTheThread) {
  ScratchFolder dir;
  MidiBuilder midi(0, 480);
  midi.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(smf::TicksForMs(30000), 0, 60);
  const std::vector<uint8_t> bytes = midi.Build();
  const std::string path = dir.Write("long.mid", std::string(bytes.begin(), bytes.end()));
  RecordingMidiOut device;
  CaptureSink sink;
  MidiOutPlayer player;
  // The clock and sleep functions are left at their defaults here, so the song passes in real
  // time.
  player.backend = &device;
  player.sink = &sink;
  player.playList.Reset(1);
  player.playList.list.SetAt(0, path.c_str());
  ASSERT_TRUE(player.Start());
  while (player.positionSeconds < 1) Sleep(10);
  player.Post(CmdStop);
  // Three seconds is far below the 30 the song would need, so the thread can only be finished in
  // time if the stop took effect.
  player.Join(3000);
  EXPECT_FALSE(player.IsRunning());
  EXPECT_EQ(player.thread, nullptr);
  // The full length is known from reading the file, although only about a second was played.
  EXPECT_EQ(player.songSeconds, 30);
  EXPECT_TRUE(sink.BoxTexts().empty());
}

}  // namespace
