// The mixing pass: amplitudes by pan mode, ramps, control runs, cut voices, and the
// sharing, moving and ageing of send slots.
#include "engine/dsp/voice_mixer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/dsp/send_effects.h"
#include "engine/tests/helpers/mix_setup.h"

namespace {

// Starts voices directly in the voice table, mixes them with Engine.MixVoices and compares the
// buffer with values worked out by hand. Test voices use step 0x1000, one sample value a frame, so
// a steady voice gives sample value times amplitude. Pass rewinds the buffer but leaves voices,
// ramps and clock as they are, so passes in a row continue one sound. The first group turns reverb
// and chorus down to see the dry signal; the send-slot group extends this fixture, starts with
// them on and checks which slot a channel feeds.
class VoiceMixerTest : public ::testing::Test {
 protected:
  void SetUp() override { Set(true); }
  void TearDown() override { TearDownMixing(); }
  // Can be called again within a test to change between stereo and mono. Voices are started after
  // it, and the sample clock begins at 0 again.
  void Set(bool stereo) {
    ASSERT_TRUE(SetUpMixing({44100, false, false, stereo}));
    Engine.Params.Reverb = Engine.Params.Chorus = 0;  // dry unless a test wants sends
  }
  // One pass of n frames from the start of the mix buffer; returns the mixed values.
  std::vector<int32_t> Pass(int n) {
    PlayParams& p = Engine.Params;
    // Each pass writes from the start of the buffer, so the result holds this pass alone and a
    // long series cannot run out of room.
    p.MixWrite = p.MixStart;
    Engine.MixVoices(n);
    // A frame takes 1 << ChannelShift values: 37 frames give 74 values in stereo and 37 in mono.
    return std::vector<int32_t>(p.MixStart, p.MixStart + (n << p.ChannelShift));
  }
};

// Value i is from + i, so a mixed value shows which sample position was read. The largest value
// must fit in 16 bits.
std::vector<int16_t> Counting(int n, int from = 1) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), int16_t(from));
  return v;
}

TEST_F(VoiceMixerTest, ConstantAmplitudeByPanMode) {
  TestSample t(Counting(100));
  struct Case {
    const char* what;
    bool stereo;
    int panMode;
    int wantLeft, wantRight;  // amplitude heard on each side
  };
  // The right amplitude of 300 is heard in pan mode 1 alone. The one-sided and centre modes take
  // the left amplitude of 700 for whichever side they play, even for right only, and so does mono.
  const Case cases[] = {
      {"panned", true, 1, 700, 300}, {"left only", true, 2, 700, 0}, {"right only", true, 3, 0, 700},
      {"centre", true, 4, 700, 700}, {"mono", false, 4, 700, 0},     {"mono ignores pan", false, 1, 700, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(c.stereo);
    StartTestVoice(0, 0, &t.sample, 0x1000, c.panMode, 700, 300)->DirectPlay = 1;
    const int n = 37;
    const std::vector<int32_t> y = Pass(n);
    // Frame 2 reads the value 3, so the panned case expects 3 * 700 = 2100 on the left and 3 * 300
    // = 900 on the right.
    for (int i = 0; i < n; ++i) {
      if (c.stereo) {
        ASSERT_EQ(y[size_t(2 * i)], (i + 1) * c.wantLeft) << i;
        ASSERT_EQ(y[size_t(2 * i + 1)], (i + 1) * c.wantRight) << i;
      } else {
        ASSERT_EQ(y[size_t(i)], (i + 1) * c.wantLeft) << i;
      }
    }
    EXPECT_EQ(Engine.SampleTime, uint32_t(n));
  }
}

TEST_F(VoiceMixerTest, AntiClickRampLeadsIntoTheConstantAmplitude) {
  TestSample t(std::vector<int16_t>(100, 10));
  VoiceState* v = StartTestVoice(0, 0, &t.sample, 0x1000, 1, 1000, 2000);
  v->DirectPlay = 1;
  // Left comes up from 900 by 20 a frame; right falls from 2050 by 10 a frame.
  v->RampLeft = 100 * 65536;
  v->RampLeftStep = 20 * 65536;
  v->RampRight = -50 * 65536;
  v->RampRightStep = -10 * 65536;
  // Five frames use up both accumulators exactly: 5 * 20 = 100 and 5 * 10 = 50. Frame 5 is the
  // first at the constant amplitude.
  v->RampRemaining = 5;
  const std::vector<int32_t> y = Pass(8);
  const int left[8] = {900, 920, 940, 960, 980, 1000, 1000, 1000};
  const int right[8] = {2050, 2040, 2030, 2020, 2010, 2000, 2000, 2000};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(y[size_t(2 * i)], 10 * left[i]) << i;
    EXPECT_EQ(y[size_t(2 * i + 1)], 10 * right[i]) << i;
  }
  EXPECT_EQ(v->RampRemaining, 0);
  EXPECT_EQ(v->RampLeft, 0);
  EXPECT_EQ(v->RampRight, 0);
}

// A cut voice stays in the table until its ramp is done, even when that takes several passes. It
// starts at 100 * 800 = 80000 and loses 8000 a frame, so the 10 frames spread over passes of 4, 4
// and 2.
TEST_F(VoiceMixerTest, CutVoiceFinishesItsRampInLaterPassesThenIsFree) {
  TestSample t(std::vector<int16_t>(1000, 100));
  VoiceState* v = StartTestVoice(5, 0, &t.sample, 0x1000, 3, 0, 0);
  v->DirectPlay = 1;
  // As a cut leaves it: amplitude 0, the accumulator holding the old level (right only).
  v->Status = 16;
  v->RampRight = -800 * 65536;
  v->RampRightStep = -80 * 65536;
  v->RampRemaining = 10;
  std::vector<int32_t> right;
  for (int pass = 0; pass < 3; ++pass) {
    const std::vector<int32_t> y = Pass(4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(y[size_t(2 * i)], 0);
      right.push_back(y[size_t(2 * i + 1)]);
    }
    // Status 16 lasts through the first two passes; the third ends the ramp after two frames and
    // frees the voice.
    EXPECT_EQ(v->Status, pass < 2 ? 16 : 0) << pass;
  }
  const std::vector<int32_t> want = {80000, 72000, 64000, 56000, 48000, 40000,
                                     32000, 24000, 16000, 8000,  0,     0};
  EXPECT_EQ(right, want);
  // The highest voice is the one found active when the pass began, so it still names voice 5
  // although that voice is now free. The next pass finds nothing and moves it to NoVoice().
  EXPECT_EQ(Engine.State.HighestVoice, Engine.State.VoiceTable + 5);
  Pass(4);
  EXPECT_EQ(Engine.State.HighestVoice, Engine.State.NoVoice());
  EXPECT_EQ(Engine.State.PeakVoices, 1);
}

// While the envelope runs, the level comes from start and slope and not from the amplitudes, which
// are 0 here. A pass that stops inside the run must move the start levels on, or the next would
// begin at the old level: frame 33, the first of the second pass, needs 1000 + 7 * 33 = 1231.
TEST_F(VoiceMixerTest, ControlRunsInterpolateAcrossPasses) {
  TestSample t(std::vector<int16_t>(1000, 3));
  VoiceState* v = StartTestVoice(0, 0, &t.sample, 0x1000, 1, 0, 0);
  v->DirectPlay = 1;
  v->EnvRate = 1;  // the envelope runs
  v->ControlCountdown = 100;
  v->LeftStart = 1000;
  v->LeftSlope = 7;
  v->RightStart = 500;
  v->RightSlope = -3;
  std::vector<int32_t> y = Pass(33);
  const std::vector<int32_t> y2 = Pass(27);
  y.insert(y.end(), y2.begin(), y2.end());
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(y[size_t(2 * i)], 3 * (1000 + 7 * i)) << i;
    ASSERT_EQ(y[size_t(2 * i + 1)], 3 * (500 - 3 * i)) << i;
  }
  // 33 + 27 = 60 of the 100 frames are used, so no envelope update falls due and the slopes stay
  // as set.
  EXPECT_EQ(v->ControlCountdown, 40);
  EXPECT_EQ(v->LeftStart, 1000 + 7 * 60);
}


// A control run whose slopes are 0 plays its start levels; a side that moves keeps the
// run moving, and a right slope the pan mode does not play changes nothing.
TEST_F(VoiceMixerTest, ControlRunsWithoutSlopeHoldTheirStartLevels) {
  TestSample t(std::vector<int16_t>(1000, 3));
  struct Case {
    const char* what;
    bool stereo;
    int panMode;
    int leftSlope, rightSlope;
    int wantLeft, wantLeftSlope, wantRight, wantRightSlope;  // what each side hears
  };
  // In right only, the right side hears the left start level of 1000, since one-sided modes play
  // the left values. The slope of -3 shows up only in the panned case.
  const Case cases[] = {
      {"panned, level", true, 1, 0, 0, 1000, 0, 500, 0},
      {"panned, right moves", true, 1, 0, -3, 1000, 0, 500, -3},
      {"panned, left moves", true, 1, 7, 0, 1000, 7, 500, 0},
      {"left only", true, 2, 0, -3, 1000, 0, 0, 0},
      {"right only", true, 3, 0, -3, 0, 0, 1000, 0},
      {"centre", true, 4, 0, -3, 1000, 0, 1000, 0},
      {"mono", false, 1, 0, -3, 1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set(c.stereo);
    // The amplitudes the run left behind differ from its start, so that a level run
    // shows which of them it plays.
    VoiceState* v = StartTestVoice(0, 0, &t.sample, 0x1000, c.panMode, 1, 2);
    v->DirectPlay = 1;
    v->EnvRate = 1;
    v->ControlCountdown = 100;
    v->LeftStart = 1000;
    v->LeftSlope = c.leftSlope;
    v->RightStart = 500;
    v->RightSlope = c.rightSlope;
    const int n = 45;
    const std::vector<int32_t> y = Pass(n);
    for (int i = 0; i < n; ++i) {
      if (c.stereo) {
        ASSERT_EQ(y[size_t(2 * i)], 3 * (c.wantLeft + c.wantLeftSlope * i)) << i;
        ASSERT_EQ(y[size_t(2 * i + 1)], 3 * (c.wantRight + c.wantRightSlope * i)) << i;
      } else {
        ASSERT_EQ(y[size_t(i)], 3 * (c.wantLeft + c.wantLeftSlope * i)) << i;
      }
    }
    EXPECT_EQ(v->ControlCountdown, 100 - n);
    // The start level moves on with its slope even within a run: with slope 7 it ends at 1000 + 7
    // * 45 = 1315, and with slope 0 it stays at 1000.
    EXPECT_EQ(v->LeftStart, 1000 + c.leftSlope * n);
  }
}
TEST_F(VoiceMixerTest, VoiceEndsWhenItsSampleEnds) {
  TestSample t(Counting(10));
  StartTestVoice(0, 0, &t.sample, 0x1000, 4, 1, 1)->DirectPlay = 1;
  VoiceState* second = StartTestVoice(3, 1, &t.sample, 0x1000, 4, 2, 2);
  second->DirectPlay = 1;
  // Positions have 12 fraction bits, so this starts at index 6, the value 7, and leaves four
  // values: 7, 8, 9 and 10.
  second->Position = 6 << 12;
  const std::vector<int32_t> y = Pass(8);
  // Frame 3 is the last with both voices: the first gives 4 * 1 and the second 10 * 2, together
  // 24.
  EXPECT_EQ(y[2 * 3], 4 + 2 * 10);
  EXPECT_EQ(y[2 * 4], 5);  // the second voice has played out
  EXPECT_EQ(second->Status, 0);
  EXPECT_EQ(Engine.State.HighestVoice, second);  // found active in this pass
  Pass(8);
  // In this pass the first voice plays its last two values and ends, so it is still the highest
  // one found active. The pass after that finds none.
  EXPECT_EQ(Engine.State.HighestVoice, Engine.State.FirstVoice());
  Pass(8);
  EXPECT_EQ(Engine.State.HighestVoice, Engine.State.NoVoice());
  EXPECT_EQ(Engine.State.PeakVoices, 2);
}

TEST_F(VoiceMixerTest, PassStopsAtTheEndOfTheMixBufferButTimeMovesOn) {
  TestSample t(Counting(1000));
  VoiceState* v = StartTestVoice(0, 0, &t.sample, 0x1000, 4, 1, 1);
  v->DirectPlay = 1;
  PlayParams& p = Engine.Params;
  const int room = 10;
  // Leaves room for 10 stereo frames at the end of the buffer, while the next call asks for 100.
  p.MixWrite = p.MixStart + 2 * (velmo::Build::kMaxChunk - room);
  Engine.MixVoices(100);
  EXPECT_EQ(Engine.SampleTime, 100u);
  // The voice moves on by the 10 frames that were mixed, whereas the clock counts all 100
  // requested.
  EXPECT_EQ(v->Position, uint32_t(room) << 12);
  p.MixWrite = nullptr;  // no buffers at all
  Engine.MixVoices(50);
  EXPECT_EQ(Engine.SampleTime, 150u);
}

// ---- send slots ------------------------------------------------------------------------------

class SendSlotTest : public VoiceMixerTest {
 protected:
  // Does not call the base SetUp, which would turn reverb and chorus down; the slots are used only
  // while there is something to send.
  void SetUp() override {
    ASSERT_TRUE(SetUpMixing({44100, false, false, true}));
    // A constant value makes each frame of a voice alike, and 100000 values outlast the passes of
    // these tests.
    samples_ = new TestSample(std::vector<int16_t>(100000, 50));
  }
  void TearDown() override {
    delete samples_;
    VoiceMixerTest::TearDown();
  }
  // A centred voice at amplitude 100, which gives 50 * 100 = 5000 on both sides when mixed dry.
  VoiceState* Voice(int index, int channel) {
    VoiceState* v = StartTestVoice(index, channel, &samples_->sample, 0x1000, 4, 100, 100);
    v->DirectPlay = 1;
    return v;
  }
  // Counts slots with an age other than 0. It is taken from the slots themselves, so it checks
  // ActiveSlots independently.
  int Live() {
    int n = 0;
    for (const SendSlot& s : Engine.Params.SendSlots) n += s.age != 0;
    return n;
  }
  TestSample* samples_ = nullptr;
};

// Slots belong to settings and not to channels: two channels with equal sends feed one slot. Once
// channel 1 changes its reverb send it must leave, or channel 0 would get the new setting too.
TEST_F(SendSlotTest, EqualSettingsShareOneSlotAndAChangeMovesTheChannel) {
  Voice(0, 0);
  Voice(1, 1);
  Pass(100);
  ChannelState* ch = Engine.State.Channels;
  EXPECT_EQ(ch[0].SlotIndex, ch[1].SlotIndex);
  EXPECT_EQ(Engine.Params.ActiveSlots, 1);
  EXPECT_EQ(Live(), 1);

  ch[1].ReverbSend = 60;
  ch[1].ReverbAmount = -1;
  Pass(100);
  EXPECT_NE(ch[0].SlotIndex, ch[1].SlotIndex);
  EXPECT_EQ(Engine.Params.ActiveSlots, 2);
  EXPECT_EQ(Engine.Params.SendSlots[ch[1].SlotIndex].channel, 1);
}

// With chorus off and the port's reverb level at 0 there is nothing to send, although the
// channel's own send is 40. No slot may be taken, and the voice must still be heard at its full
// 5000.
TEST_F(SendSlotTest, SendToSilentPortIsMixedDry) {
  Engine.Params.Chorus = 0;
  Engine.State.Ports[0].ReverbLevel = 0;  // send 40 stays
  Voice(0, 0);
  const std::vector<int32_t> y = Pass(200);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(y[size_t(i)], 50 * 100) << i;
  EXPECT_EQ(Engine.Params.ActiveSlots, 0);
  EXPECT_EQ(Live(), 0);
}

// Freeing the voice by hand stops the feed, but the slot stays active so that its effect can ring
// out. With a TailCount of n it is active for n more passes, and pass n + 1 finds it idle.
TEST_F(SendSlotTest, SlotRingsForTailCountPassesThenGoesIdle) {
  VoiceState* v = Voice(0, 0);
  Pass(441);
  v->Status = 0;
  const int tail = Engine.Params.TailCount;
  ASSERT_GT(tail, 0);
  for (int pass = 0; pass < tail; ++pass) {
    Pass(441);
    EXPECT_EQ(Engine.Params.ActiveSlots, 1) << pass;
  }
  Pass(441);
  EXPECT_EQ(Engine.Params.ActiveSlots, 0);
  EXPECT_EQ(Live(), 0);
}

TEST_F(SendSlotTest, WithoutAnIdleSlotTheChannelFallsBack) {
  // Every slot alive with a key nobody uses.
  PlayParams& p = Engine.Params;
  // An age other than 0 makes a slot alive, and the foreign key keeps a channel from sharing it.
  // Channel 5 therefore finds neither a matching slot nor an idle one.
  for (int i = 0; i < kChannels; ++i) {
    p.SendSlots[i].age = p.TailCount;
    p.SendSlots[i].key[0] = 200;
    p.SendSlots[i].channel = i;
  }
  struct Case {
    const char* what;
    bool currentFedThisPass;
    int want;
  };
  const Case cases[] = {{"its current slot", false, 9}, {"the slot of its own number", true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each case, because the search begins from the slot the channel used last.
    Engine.State.Channels[5].SlotIndex = 9;
    // A channel with other settings takes slot 9 over earlier in the same pass, or not.
    if (c.currentFedThisPass) {
      Engine.State.Channels[3].SlotIndex = 9;
      // A send of 70 gives channel 3 settings unlike those of channel 5. Its voice has index 0 and
      // is mixed first, so slot 9 is already fed when channel 5 comes to it, and channel 5 goes to
      // slot 5 instead.
      Engine.State.Channels[3].ReverbSend = 70;
      Voice(0, 3);
    }
    Voice(1, 5);
    Pass(10);
    EXPECT_EQ(Engine.State.Channels[5].SlotIndex, c.want);
    // The pass has changed ages and keys, so all slots are made alive and foreign again for the
    // next case.
    for (int i = 0; i < kChannels; ++i) {
      p.SendSlots[i].age = p.TailCount;
      p.SendSlots[i].key[0] = 200;
    }
  }
}

}  // namespace
