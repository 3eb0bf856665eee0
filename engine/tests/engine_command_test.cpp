// SynthEngine::Command against the real player thread on the null wave device.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {

constexpr int kCodeMask = 0xFF;

class EngineCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    InitEngineDefaults();
    Engine.MessageLevel = -1;
    ASSERT_EQ(Engine.Init(nullptr, nullptr, nullptr), 1);
    // A ten-second song of one held note: long enough to steer, no instruments needed.
    smf::MidiBuilder b(0, 480);
    b.AddTrack().Tempo(0, 500000).NoteOn(0, 0, 60, 90).NoteOff(9600, 0, 60);
    for (int i = 0; i < 3; ++i) {
      songs_[i] = folder_ / ("song" + std::to_string(i) + ".mid");
      ASSERT_TRUE(b.WriteFile(songs_[i]));
    }
  }
  void TearDown() override {
    Engine.Command(CmdPause, 0);
    Engine.Command(CmdStop);
    Engine.Free();
  }
  void UseSongs(int n) {
    Engine.PlayList.Reset(n);
    for (int i = 0; i < n; ++i) Engine.PlayList.list.SetAt(i, songs_[i].c_str());
    Engine.PlayList.current = 0;
  }
  static int Code() { return Engine.Mailbox.load() & kCodeMask; }
  static int Value() { return Engine.Mailbox.load() >> 8; }
  static bool WaitFor(bool (*condition)()) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }

  ScratchFolder folder_;
  std::string songs_[3];
};

TEST_F(EngineCommand, IdleCommandsChangeTheEngineItself) {
  UseSongs(3);
  struct Case {
    int code, value;
    int index, amplification;  // after the command
  } cases[] = {
      {CmdPrevious, 0, 0, 100},  // the first entry stays the first
      {CmdNext, 0, 1, 100},     {CmdNext, 0, 2, 100},
      {CmdNext, 0, 2, 100},  // not past the last
      {CmdPrevious, 0, 1, 100}, {CmdSetAmplification, 250, 1, 250},
      {CmdSeekTo, 75, 1, 250},  // ignored while idle
      {CmdPause, 1, 1, 250},    {CmdStop, 0, 1, 250},
  };
  Engine.State.Amplification = 100;
  for (const Case& c : cases) {
    Engine.Mailbox = 0;
    EXPECT_FALSE(Engine.Command(c.code, c.value)) << c.code;
    EXPECT_EQ(Engine.PlayList.current, c.index) << c.code;
    EXPECT_EQ(Engine.State.Amplification, c.amplification) << c.code;
    EXPECT_EQ(Engine.Mailbox.load(), 0) << "an idle command wrote the mailbox: " << c.code;
  }
  EXPECT_FALSE(Engine.Command(1));
}

TEST_F(EngineCommand, PlayWithAnEmptyListStartsNothing) {
  Engine.PlayList.Clear();
  EXPECT_FALSE(Engine.Command(2));
  EXPECT_FALSE(Engine.Command(1));
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
}

TEST_F(EngineCommand, RunningCommandsGoThroughTheMailbox) {
  UseSongs(2);
  EXPECT_FALSE(Engine.Command(2)) << "reports the state before the call";
  ASSERT_TRUE(Engine.Command(1));
  ASSERT_TRUE(WaitFor([] { return Engine.PositionSeconds.load() >= 1; }));

  // Each written command is taken by the render loop; write one at a time and look at the
  // word before the loop can take it by pausing the thread first.
  EXPECT_TRUE(Engine.Command(CmdPause, 1));
  ASSERT_TRUE(WaitFor([] { return Engine.Mailbox.load() == 0; })) << "pause not taken";
  struct Case {
    int code, value;
  } written[] = {{CmdForward1s, 0}, {CmdBack1s, 0},   {CmdSeekTo, 75}, {CmdSetAmplification, 300},
                 {CmdNext, 0},      {CmdPrevious, 0}, {0, 42},         {CmdRestart, 0}};
  for (const Case& c : written) {
    EXPECT_TRUE(Engine.Command(c.code, c.value)) << c.code;
    EXPECT_EQ(Code(), c.code) << c.code;
    EXPECT_EQ(Value(), c.value) << c.code;
  }
  Engine.Mailbox = 0;
  // The same volume as now writes nothing.
  EXPECT_TRUE(Engine.Command(CmdSetAmplification, Engine.State.Amplification));
  EXPECT_EQ(Engine.Mailbox.load(), 0);

  // Pause released: the song moves on again.
  const int at = Engine.PositionSeconds;
  EXPECT_TRUE(Engine.Command(CmdPause, 0));
  static int from;
  from = at;
  EXPECT_TRUE(WaitFor([] { return Engine.PositionSeconds.load() > from; }));

  EXPECT_TRUE(Engine.Command(CmdStop));
  EXPECT_FALSE(Engine.Command(1));
  EXPECT_EQ(Engine.PlayerThread.load(), nullptr);
}

TEST_F(EngineCommand, AWalkThatEndedByItselfCountsAsIdle) {
  UseSongs(1);
  Engine.PlayList.list.SetAt(0, (folder_ / "missing.mid").c_str());
  Engine.Command(2);
  ASSERT_TRUE(WaitFor([] { return !Engine.Command(1); }));
  // Idle again: previous and next move the index themselves.
  EXPECT_FALSE(Engine.Command(CmdNext));
  EXPECT_EQ(Engine.Mailbox.load() & kCodeMask, 0);
}

}  // namespace
