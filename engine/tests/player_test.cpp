/*
 * Runs the engine's player against a recording output instead of a sound device. Songs are either
 * built in memory and passed to PlaySong or written as MIDI files and walked by PlayerThreadProc.
 * The output's write hook runs on the player thread and posts commands at a known song position,
 * which makes timing exact without sleeping. Engine and CurrentPlayMode are global, so the
 * fixtures set them up before a test and put them back after it. Resume waiting and the shuffle
 * table are tested without a player thread.
 */
#include "engine/play/player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/capture_mode.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {

using Op = CaptureMode::Op;
constexpr int kRate = 44100;  // mixed as it is: one chunk is a tenth of a second
constexpr uint32_t kChunk = kRate / 10;

// Adding 0.5 rounds to the nearest sample, so a value such as 0.4 s, which has no exact binary
// form, cannot fall one short.
uint32_t Samples(double seconds) { return uint32_t(seconds * kRate + 0.5); }

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineDefaults();
    Engine.MessageLevel = -1;
    Engine.Params.SetRate(kRate, 0, 0);
    ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
    savedMode_ = CurrentPlayMode;
    CurrentPlayMode = &capture_;
  }
  // CurrentPlayMode is global while capture_ dies with the fixture, so the old pointer goes back
  // first and nothing is left pointing at a dead object.
  void TearDown() override {
    CurrentPlayMode = savedMode_;
    Engine.Free();
  }

  // A song of controller events once a second, closed by its end record.
  static std::vector<PlayEvent> Song(int seconds) {
    // Song(5) gives events at 0, 1, 2, 3 and 4 s and the end record at 5 s. The falling values
    // 100, 99, ... stay positive for up to 100 seconds.
    std::vector<PlayEvent> events;
    for (int s = 0; s < seconds; ++s) events.push_back({Samples(s), Volume, 0, uint8_t(100 - s), 0});
    events.push_back({Samples(seconds), EndOfSong, 0, 0, 0});
    return events;
  }
  // The info points into the caller's vector and copies nothing. The vector must not be empty,
  // must not grow afterwards, and must outlive the PlaySong call.
  static MidiFileInfo InfoFor(std::vector<PlayEvent>& events) {
    MidiFileInfo info{};
    info.rate = kRate;
    info.events = events.data();
    info.eventCount = int32_t(events.size());
    info.length = events.back().time;
    return info;
  }
  // Frames of the end-of-song tail without voices: the effect tail of the last
  // fragment count plus 8 ms.
  static int64_t TailFrames() {
    // At a mix rate of 44100 the 8 ms part is 44100 / 125 = 352 frames, with the fraction dropped.
    const PlayParams& p = Engine.Params;
    return int64_t(p.FragmentSamples << p.OverSampleShift) * p.TailCount + p.MixRate / 125;
  }

  CaptureMode capture_;
  CPlayMode* savedMode_ = nullptr;
};

// One song of five seconds, one command posted after a chosen chunk. The command is
// posted from the output's write, so it is taken at exactly that chunk's end.
TEST_F(Player, MailboxCommandsSteerTheSong) {
  struct Case {
    const char* name;
    int code, value;
    double at;         // song second after which the command is posted
    int result;        // of PlaySong
    int resets;        // of the output
    double resumeAt;   // where the song goes on after a seek; -1 none
    double lastWrite;  // song time of the last write; -1: played to its end and tail
    int startSecond = 0, endSecond = 0;
  };
  // A write's sampleTime is the song position at the end of its chunk. Posting at 1.0 s therefore
  // happens on the tenth write, at sample 44100, and a stop leaves that as the last one. Stop,
  // previous, next and the end second reset the output; seeks do not, even when they run past the
  // end and give ResultNext. The end second is noticed after the chunk that passes it, hence 3.1
  // for an end of 3.
  const Case cases[] = {
      {"stop", CmdStop, 0, 1.0, ResultStop, 1, -1, 1.0},
      {"pause until released", CmdPause, 0, 1.0, ResultSongEnded, 0, -1, -1},
      {"previous", CmdPrevious, 0, 1.0, ResultPrevious, 1, -1, 1.0},
      {"previous or restart at 1.5 s", CmdPreviousOrRestart, 0, 1.5, ResultPrevious, 1, -1, 1.5},
      {"previous or restart at 2.5 s", CmdPreviousOrRestart, 0, 2.5, ResultSongEnded, 0, 0, -1},
      {"restart", CmdRestart, 0, 2.0, ResultSongEnded, 0, 0, -1},
      {"back one second", CmdBack1s, 0, 2.5, ResultSongEnded, 0, 1.5, -1},
      {"back one second at 0.4 s", CmdBack1s, 0, 0.4, ResultSongEnded, 0, 0, -1},
      {"forward one second", CmdForward1s, 0, 1.0, ResultSongEnded, 0, 2.0, -1},
      {"forward past the end", CmdForward1s, 0, 4.5, ResultNext, 0, -1, 4.5},
      {"next", CmdNext, 0, 1.0, ResultNext, 1, -1, 1.0},
      {"seek", CmdSeekTo, 3, 1.0, ResultSongEnded, 0, 3.0, -1},
      {"seek to the end", CmdSeekTo, 5, 1.0, ResultNext, 0, -1, 1.0},
      // 97392 s of mix samples wrap to 0.45 s in 32 bits.
      {"seek far past the end", CmdSeekTo, 97392, 1.0, ResultNext, 0, -1, 1.0},
      {"amplification", CmdSetAmplification, 250, 1.0, ResultSongEnded, 0, -1, -1},
      {"unknown code comes back", 2, 0, 1.0, 2, 0, -1, 1.0},
      {"end second", 0, 0, 0, ResultNext, 1, -1, 3.1, 0, 3},
      {"start second past every event", 0, 0, 0, ResultSongEnded, 0, -1, -1, 10},
      {"start second that wraps in 32 bits", 0, 0, 0, ResultSongEnded, 0, -1, -1, 97392},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A start or end signal of an earlier thread that nobody took.
    Engine.PlayerEvent->Set();
    ASSERT_EQ(Engine.PrepareToPlay(), 1);
    Engine.StartSecond = c.startSecond;
    Engine.EndSecond = c.endSecond;
    // The amplification case leaves 250 behind, so the value is set again for the rows after it.
    Engine.State.Amplification = 100;
    capture_.Clear();

    std::atomic<int> postedAfter{-1};
    int writes = 0;
    // The test on postedAfter makes the command go out once. After a step back the song passes the
    // same position again, and without it the command would repeat forever. postedAfter keeps the
    // index of the triggering write, so the next index is the first write after the command.
    capture_.SetWriteHook([&](const CaptureMode::WriteRecord& w) {
      if (c.code && postedAfter < 0 && w.sampleTime >= Samples(c.at)) {
        postedAfter = writes;
        PostPlayCommand(c.code, c.value);
      }
      ++writes;
    });
    std::vector<PlayEvent> events = Song(5);
    MidiFileInfo info = InfoFor(events);
    int result = -100;
    // PlaySong blocks until the song is over, so it gets its own thread and this one stays free to
    // watch and release the pause.
    std::thread player([&] { result = Engine.PlaySong(&info); });

    if (c.code == CmdPause) {
      ASSERT_TRUE(capture_.WaitFor(Op::PauseOn));
      const int64_t frames = capture_.FramesWritten();
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      EXPECT_EQ(capture_.FramesWritten(), frames) << "a stale signal released the pause";
      EXPECT_EQ(capture_.Count(Op::PauseOff), 0);
      Engine.PlayerEvent->Set();
    }
    player.join();
    // The hook holds references to locals of this loop pass, so it is removed before they go out
    // of scope.
    capture_.SetWriteHook(nullptr);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(capture_.Count(Op::Reset), c.resets);
    // The event array belongs to this test, so the engine must not keep its pointer once PlaySong
    // has returned.
    EXPECT_EQ(Engine.Events.load(), nullptr);
    const std::vector<CaptureMode::WriteRecord> w = capture_.Writes();
    ASSERT_FALSE(w.empty());
    if (c.code) {
      ASSERT_GE(postedAfter, 0);
    }
    if (c.resumeAt >= 0) {
      ASSERT_LT(size_t(postedAfter + 1), w.size());
      // For one second back from 2.5 s, the next write must end at 66150 + 4410 = 70560, one chunk
      // past 1.5 s. No chunk from the old position may slip in between.
      EXPECT_EQ(w[postedAfter + 1].sampleTime, Samples(c.resumeAt) + kChunk);
    }
    if (c.lastWrite >= 0)
      EXPECT_EQ(w.back().sampleTime, Samples(c.lastWrite));
    else
      EXPECT_GT(w.back().sampleTime, Samples(5));
    if (c.startSecond) {
      // Only the tail plays, from the song's end.
      EXPECT_GT(w.front().sampleTime, Samples(5));
      EXPECT_EQ(capture_.FramesWritten(), TailFrames());
    }
    if (c.code == CmdPause) {
      EXPECT_EQ(capture_.Count(Op::PauseOn), 1);
      EXPECT_EQ(capture_.Count(Op::PauseOff), 1);
    }
    // The stored value and the factor derived from it have to change together.
    if (c.code == CmdSetAmplification) {
      EXPECT_EQ(Engine.State.Amplification, 250);
      EXPECT_DOUBLE_EQ(Engine.State.AmpFactor, 250 * Engine.State.Gain * 13.653333333333334);
    }
  }
}

// The device gets one fragment of silence before a song. At 96000 Hz the fragment is
// twice the mix buffer; the frames behind the mix buffer must not reach the output.
TEST_F(Player, SilentLeadInLongerThanTheMixBuffer) {
  CaptureMode device(nullptr);
  CurrentPlayMode = &device;
  // The higher rate makes the fragment larger than kMaxChunk. The assertion below guards that
  // premise, as the test would prove nothing without it.
  Engine.Params.SetRate(96000, 1, 0);
  ASSERT_EQ(Engine.PrepareToPlay(), 1);
  const PlayParams& p = Engine.Params;
  ASSERT_GT(p.FragmentSamples, velmo::Build::kMaxChunk);
  // What lies behind the mix buffer in the block.
  for (int i = 0; i < 2 * velmo::Build::kMaxChunk; ++i) p.SendSlots[0].buffer[i] = 0x1000;

  // The song is just an end record at time 0, so the first write can only be the lead-in.
  std::vector<PlayEvent> events = {{0, EndOfSong, 0, 0, 0}};
  MidiFileInfo info = InfoFor(events);
  EXPECT_EQ(Engine.PlaySong(&info), ResultSongEnded);
  const std::vector<CaptureMode::WriteRecord> w = device.Writes();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0].frames, p.FragmentSamples);
  EXPECT_TRUE(w[0].silent);
  // device is a local and is gone before TearDown runs, so the global is pointed back at the
  // fixture's output here.
  CurrentPlayMode = &capture_;
}

TEST_F(Player, SeeksWithoutAnEventArrayOnlyReset) {
  ASSERT_EQ(Engine.PrepareToPlay(), 1);
  Engine.Events = nullptr;
  // Without events there is nothing to replay, but the position must still move: 2.5 s is sample
  // 110250, and PositionSeconds drops the fraction to give 2.
  Engine.SkipTo(Samples(2.5));
  EXPECT_EQ(Engine.SampleTime, Samples(2.5));
  EXPECT_EQ(Engine.PositionSeconds, 2);
  // A seek posted to a loop that renders without a song (the real-time mode).
  Engine.SongSamples = Samples(10);
  PostPlayCommand(CmdBack1s);
  // HandleControl is called directly and takes the posted command on this thread. SongSamples is
  // set to 10 s beforehand so that the target, 2.5 - 1 = 1.5 s, lies inside the song.
  EXPECT_EQ(Engine.HandleControl(), ResultSeeked);
  EXPECT_EQ(Engine.SampleTime, Samples(1.5));
}

TEST(PickRandomIndex, EveryEntryOncePerRound) {
  struct Case {
    int count;
    int remaining;  // as the table says at the start
  } cases[] = {{1, 0}, {3, 0}, {7, 7}, {5, 40}};
  // The table is two 32-bit counters followed by one byte per entry, hence 8 + count. The bytes
  // start at zero, so the row {7, 7} claims a full round over entries that are no valid order, and
  // {5, 40} claims more than the table holds. Both must still give each index once, and three
  // rounds show that the table refills.
  for (const Case& c : cases) {
    std::vector<uint8_t> block(8 + c.count);
    auto* table = reinterpret_cast<ShuffleTable*>(block.data());
    table->count = c.count;
    table->remaining = c.remaining;
    for (int round = 0; round < 3; ++round) {
      std::vector<int> seen(c.count);
      for (int i = 0; i < c.count; ++i) {
        const int pick = PickRandomIndex(table);
        ASSERT_GE(pick, 0);
        ASSERT_LT(pick, c.count);
        ++seen[pick];
      }
      for (int i = 0; i < c.count; ++i) EXPECT_EQ(seen[i], 1) << "count " << c.count << " round " << round;
    }
  }
  // A null table, an empty one and a negative count all give index 0, with no entry to pick from.
  EXPECT_EQ(PickRandomIndex(nullptr), 0);
  ShuffleTable empty{0, 0, {0}};
  EXPECT_EQ(PickRandomIndex(&empty), 0);
  ShuffleTable lying{-4, 9, {0}};
  EXPECT_EQ(PickRandomIndex(&lying), 0);
}

TEST_F(Player, OutputThatFailsToOpenEndsTheThread) {
  capture_.SetOpenResult(-1);
  // The fixture's address serves as a handle that is merely not null, so the test can see the
  // thread clear it.
  ASSERT_EQ(Engine.PrepareToPlay(), 1);
  // The handle the starter keeps; the thread clears it when it ends.
  Engine.PlayerThread = reinterpret_cast<ThreadHandle>(&capture_);
  ThreadHandle player = StartThread(PlayerThreadProc, &Engine, THREAD_PRIORITY_ABOVE_NORMAL);
  ASSERT_NE(player, nullptr);
  // The start signal must come even though the output fails to open, or a starter waiting for it
  // would be stuck. The recorded operations show that an output that did not open is not closed
  // either.
  EXPECT_EQ(Engine.PlayerEvent->Wait(10000), WAIT_OBJECT_0);  // started
  EXPECT_EQ(WaitForThread(player, 10000), WAIT_OBJECT_0);
  CloseThreadHandle(player);
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
  EXPECT_EQ(capture_.Ops(), std::vector<Op>{Op::Open});
}

// ---- waiting for a resumed song --------------------------------------------------------

std::atomic<uint32_t> fakeNow{0};
uint32_t FakeClock() { return fakeNow.load(); }

// Replaces the clock and the message pump, so that waiting takes no real time: a pump call moves
// the fake clock on by the slice it was asked to wait. On call number passAfter it also plays the
// part of the player thread, by setting Events and bringing the position up to StartSecond.
struct ResumeWait : Player {
  static void Pump(uint32_t ms) {
    ++pumps;
    fakeNow += ms;
    if (passAfter > 0 && pumps >= passAfter) {
      // Static, because Engine.Events keeps pointing at it after Pump returns.
      static PlayEvent songEnd{0, EndOfSong, 0, 0, 0};
      Engine.Events = &songEnd;
      Engine.PositionSeconds = Engine.StartSecond;
    }
  }
  void SetUp() override {
    Player::SetUp();
    pumps = 0;
    fakeNow = 1000;
    SetClockForTesting(FakeClock);
    SetSentMessagePump(Pump);
  }
  // The hooks and the made-up event and thread pointers are removed before the base class frees
  // the engine, which must not act on them.
  void TearDown() override {
    SetSentMessagePump(nullptr);
    SetClockForTesting(nullptr);
    Engine.Events = nullptr;
    Engine.PlayerThread = nullptr;
    Player::TearDown();
  }
  static inline int pumps = 0;
  static inline int passAfter = 0;
};

TEST_F(ResumeWait, DispatchesUntilThePlayerIsPastTheStartThenRestores) {
  struct Case {
    const char* name;
    bool thread;
    int passAfter;  // pump calls until the song is loaded and past its start; 0 never
    // 300 calls in three seconds of fake time means slices of 10 ms. Without a player thread there
    // is nothing to wait for, so the pump is not called at all.
    int wantPumps;
  } cases[] = {
      {"passes after five slices", true, 5, 5},
      {"gives up after three seconds", true, 0, 300},
      {"no player thread", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pumps = 0;
    passAfter = c.passAfter;
    Engine.Events = nullptr;
    Engine.PositionSeconds = 0;
    Engine.PlayerThread = c.thread ? reinterpret_cast<ThreadHandle>(this) : nullptr;
    Engine.StartSecond = 42;
    Engine.Random = 0;
    // The arguments are the Random and StartSecond values to put back afterwards: 42 is the
    // temporary resume position and 7 the user's own. They are restored in all three cases,
    // including the timeout.
    Engine.WaitPastStartPosition(1, 7);
    EXPECT_EQ(pumps, c.wantPumps);
    EXPECT_EQ(Engine.StartSecond, 7);
    EXPECT_EQ(Engine.Random, 1);
  }
}

// ---- the play-list walk over files ------------------------------------------------------

class PlayListWalk : public Player {
 protected:
  void SetUp() override {
    Player::SetUp();
    ASSERT_FALSE(dir_.empty());
    const std::string probe = WriteSong("probe.mid", 200);
    MidiFileInfo info{};
    info.rate = kRate;
    info.synthState = &Engine.State;
    // One small song is loaded as a probe, so the walk tests are skipped rather than failed where
    // the reader cannot load it. The loaded events belong to the caller, hence the MemFree.
    if (!LoadMidiFile(probe.c_str(), &info, kReadForPlay))
      GTEST_SKIP() << "no MIDI file reader in this build yet";
    MemFree(info.events);
  }
  void TearDown() override { Player::TearDown(); }

  // The file holds a single note lasting ms milliseconds, which sets the length of the song.
  std::string WriteSong(const std::string& name, uint32_t ms) {
    smf::MidiBuilder b(0);
    b.AddTrack().TrackName(0, name).NoteOn(0, 0, 60, 100).NoteOff(smf::TicksForMs(ms), 0, 60);
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(b.WriteFile(path));
    return path;
  }
  // ms < 0: a name that does not exist.
  bool SetList(const std::vector<int>& songMs) {
    if (!Engine.PlayList.Reset(int(songMs.size()))) return false;
    for (size_t i = 0; i < songMs.size(); ++i) {
      const std::string name = "song" + std::to_string(i) + ".mid";
      const std::string path = songMs[i] < 0 ? dir_ + "/missing.mid" : WriteSong(name, uint32_t(songMs[i]));
      if (!Engine.PlayList.list.SetAt(int(i), path.c_str())) return false;
    }
    Engine.PlayList.current = 0;
    return true;
  }
  // Runs a player thread over the list; Stop is posted when song number stopAtSong
  // (counted from 1) begins.
  void Walk(int stopAtSong) {
    ASSERT_EQ(Engine.PrepareToPlay(), 1);
    int songs = 0, lastIndex = -1;
    uint32_t lastTime = 0;
    capture_.SetWriteHook([&](const CaptureMode::WriteRecord& w) {
      // A new song shows as a changed index or as a sample time that falls. The second test is
      // needed when the same entry plays twice in a row, as can happen between two random rounds.
      // A stopAtSong of 0 lets the walk end by itself.
      if (w.songIndex != lastIndex || w.sampleTime < lastTime) ++songs;
      lastIndex = w.songIndex;
      lastTime = w.sampleTime;
      if (stopAtSong && songs == stopAtSong) PostPlayCommand(CmdStop);
    });
    Engine.PlayerThread = reinterpret_cast<ThreadHandle>(this);
    ThreadHandle player = StartThread(PlayerThreadProc, &Engine, THREAD_PRIORITY_NORMAL);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(Engine.PlayerEvent->Wait(10000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForThread(player, 60000), WAIT_OBJECT_0);
    CloseThreadHandle(player);
    capture_.SetWriteHook(nullptr);
    EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
    // The output is opened once for the whole walk, not once per song.
    EXPECT_EQ(capture_.Count(Op::Open), 1);
    EXPECT_EQ(capture_.Count(Op::Close), 1);
  }

  ScratchFolder scratch_;
  // Must stay declared after scratch_: members are initialized in declaration order, and this one
  // reads the folder's path.
  const std::string dir_ = scratch_.path();
};

TEST_F(PlayListWalk, FollowsTheListItsSwitchesAndThePlayRange) {
  struct Case {
    const char* name;
    std::vector<int> songMs;
    int repeat, startSecond, endSecond, stopAtSong;
    std::vector<int> order;
    int finalIndex;
    int resets;
  } cases[] = {
      {"ends after the last entry", {300, 300, 300}, 0, 0, 0, 0, {0, 1, 2}, 2, 0},
      {"repeat wraps to the first entry", {300, 300}, 1, 0, 0, 3, {0, 1, 0}, 0, 1},
      {"an unreadable entry stops the walk", {300, -1, 300}, 0, 0, 0, 0, {0}, 1, 0},
      {"every song ends at the end second", {40000, 40000}, 0, 0, 30, 0, {0, 1}, 1, 2},
      {"songs that end before the start second", {1000, 1000}, 0, 5, 0, 0, {0, 1}, 1, 0},
  };
  // In the repeat row Stop arrives in the third song, which accounts for the one reset and for
  // index 0 at the end. An unreadable entry ends the walk with current left on it, so song 2 is
  // not reached. With an end second each of the two songs resets the output once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetList(c.songMs)) << "play list";
    Engine.Repeat = c.repeat;
    Engine.Random = 0;
    Engine.StartSecond = c.startSecond;
    Engine.EndSecond = c.endSecond;
    capture_.Clear();
    Walk(c.stopAtSong);
    EXPECT_EQ(capture_.SongOrder(), c.order);
    EXPECT_EQ(Engine.PlayList.current, c.finalIndex);
    EXPECT_EQ(capture_.Count(Op::Reset), c.resets);
    // The end is noticed after a chunk is written, so a song may run one chunk over: 30.1 s for an
    // end at 30.
    if (c.endSecond) {
      for (const CaptureMode::WriteRecord& w : capture_.Writes())
        EXPECT_LE(w.sampleTime, Samples(c.endSecond) + kChunk);
    }
    if (c.startSecond) {
      // Each song starts at its end and plays only its tail.
      for (const CaptureMode::WriteRecord& w : capture_.Writes())
        EXPECT_GE(w.sampleTime, Samples(c.songMs[0] / 1000.0));
      EXPECT_EQ(capture_.FramesWritten(), int64_t(c.order.size()) * TailFrames());
    }
  }
}

TEST_F(PlayListWalk, RandomPlaysEachEntryOnceBeforeAnyAgain) {
  ASSERT_TRUE(SetList({200, 200, 200})) << "play list";
  Engine.Random = 1;
  // Seven songs are two full rounds of three and the first pick of a third round. Only the first
  // six are compared, sorted, because the order within a round is random.
  Walk(7);
  std::vector<int> order = capture_.SongOrder();
  ASSERT_EQ(order.size(), 7u);
  for (int round = 0; round < 2; ++round) {
    std::vector<int> r(order.begin() + 3 * round, order.begin() + 3 * round + 3);
    std::sort(r.begin(), r.end());
    EXPECT_EQ(r, (std::vector<int>{0, 1, 2})) << "round " << round;
  }
}

}  // namespace
