#include "engine/synth/voices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/synth/pitch_tables.h"
#include "engine/synth/volume_table.h"
#include "engine/tests/helpers/mix_setup.h"
#include "engine/tests/helpers/patch_writer.h"
#include "engine/tests/helpers/synth_fixture.h"

namespace {

constexpr uint32_t kEnvelope = 0x40, kSustain = 0x20;

class Voices : public SynthFixture {
 protected:
  // Tone bank 0 program 0 on every tone channel.
  LoadedInstrument* Tone(SampleSpec spec = {}) {
    LoadedInstrument* inst = MakeInstrument({spec});
    Install(S.ToneBanks, 0, 0, inst);
    for (int c = 0; c < kChannels; ++c) S.Channels[c].Program = 0;
    return inst;
  }
  VoiceState* Play(int channel, int key, int velocity = 100, uint32_t time = 0) {
    Apply(NoteOn, channel, key, velocity, time);
    return FindVoice(channel, key, {1});
  }
  // The loudness a voice of this channel, velocity and sample volume gets before pan.
  double Loudness(int channel, int velocity, double sampleVolume) {
    const double x = S.Channels[channel].ChannelGain * (velocity + 1);
    return (0.37 * x + 0.63) * x * sampleVolume * S.AmpFactor;
  }
};

// A sustaining envelope: attack to 200 in 4 updates, decay to 150 in 2 and to the
// sustain level 100 in 5; release to 50, 10 and 0 in 2, 2 and 1 updates.
SampleSpec Enveloped(uint32_t modes = kEnvelope | kSustain) {
  SampleSpec s;
  s.modes = modes;
  const StageSpec stages[6] = {{50 << 19, 200}, {25 << 19, 150}, {10 << 19, 100},
                               {25 << 19, 50},  {20 << 19, 10},  {10 << 19, 0}};
  for (int i = 0; i < 6; ++i) s.envelope[i] = stages[i];
  return s;
}

int Updates(VoiceState* v, int n) {
  int last = 0;
  for (int i = 0; i < n; ++i) last = v->UpdateEnvelope();
  return last;
}

TEST(PitchFactor, FollowsTheTableStepsOfTheOffset) {
  const int32_t offsets[] = {0, 31, 32, 16382, -16382, 32767, 32768, -1, -33, 516096, -532480, 1589760};
  for (int32_t g : offsets) {
    const double magnitude = std::floor(std::abs(double(g)) / 32);
    const double expected = std::exp2((g < 0 ? -magnitude : magnitude) / 3072);
    EXPECT_NEAR(PitchFactor(g) / expected, 1.0, 1e-12) << g;
  }
  // Offsets beyond any event data stay inside the tables.
  EXPECT_TRUE(std::isfinite(PitchFactor(INT32_MIN)));
  EXPECT_TRUE(std::isfinite(PitchFactor(INT32_MAX)));
  EXPECT_EQ(FineBend(5000), FineBendTable[2047]);
  EXPECT_EQ(FineBend(-5000), FineBendTable[0]);
}

TEST_F(Voices, PitchBendFollowsTheBendRange) {
  Tone(SampleSpec{.directPlay = 1});
  struct Case {
    int range, low, high;
    double factor;
  };
  const Case cases[] = {
      {66, 127, 127, std::exp2(511 / 3072.0)},              // two semitones up, full bend 16383
      {66, 0, 0, std::exp2(-512 / 3072.0)},                 // two down
      {60, 127, 127, std::exp2((8191 / 4 / 32) / 3072.0)},  // below 64 the bend is divided
      {127, 0, 64, 1.0},                                    // centre
  };
  for (const Case& k : cases) {
    S.ResetChannels(0, Gm);
    S.Channels[0].Program = 0;
    Apply(BendRange, 0, k.range);
    VoiceState* v = Play(0, 60);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Step, 4096);  // middle C on a middle C sample
    EXPECT_EQ(v->DirectPlay, 1);
    Apply(PitchWheel, 0, k.low, k.high);
    EXPECT_EQ(v->Step, int(std::floor(4096 * k.factor + 0.5))) << k.range;
    EXPECT_EQ(v->DirectPlay, k.factor == 1.0 ? 1 : 0) << k.range;
  }
  // Bytes beyond MIDI's range keep the factor inside the tables.
  Apply(BendRange, 0, 255);
  Apply(PitchWheel, 0, 255, 255);
  VoiceState* v = FindVoice(0, 60);
  EXPECT_GE(v->Step, 1);
  EXPECT_LE(v->Step, int(v->Sample->playLength));
}

TEST_F(Voices, TuneAndSampleChoice) {
  SampleSpec a{.root = 130813, .low = 0, .high = 200000}, b{.root = 261626, .low = 200001, .high = 300000},
      c{.root = 523251, .low = 400000, .high = 600000};
  LoadedInstrument* inst = Tone(a);
  LoadedInstrument* three = MakeInstrument({a, b, c});
  Install(S.ToneBanks, 0, 1, three);
  S.Channels[1].Program = 1;

  EXPECT_EQ(Play(1, 60)->Sample, &three->samples[1]);  // 261626 lies in b's range
  EXPECT_EQ(Play(1, 71)->Sample, &three->samples[2]);  // 493883: no range, c's root is nearest
  ForcedSampleIndex = 0;
  EXPECT_EQ(Play(1, 72)->Sample, &three->samples[0]);
  ForcedSampleIndex = -1;

  Apply(CoarseTune, 0, 66);
  VoiceState* v = Play(0, 60);
  EXPECT_EQ(v->Frequency, int(261626 * std::exp2(512 / 3072.0)));
  EXPECT_EQ(v->Sample, &inst->samples[0]);  // the only sample, whatever its range
  Apply(CoarseTune, 0, 64);
  Apply(FineTune, 0, 32);  // half a semitone down
  EXPECT_EQ(Play(0, 62)->Frequency, int(293665 * std::exp2(-128 / 3072.0)));

  // A fixed note plays every key at that pitch.
  inst->samples[0].note = 69;
  Apply(FineTune, 0, 64);
  EXPECT_EQ(Play(0, 40)->Frequency, 440000);
}

TEST_F(Voices, VelocitySenseAndDrumPower) {
  Tone();
  Apply(VelocitySense, 0, 74);
  EXPECT_EQ(Play(0, 60, 100)->Velocity, 110);
  EXPECT_EQ(Play(0, 61, 120)->Velocity, 127);
  EXPECT_EQ(Play(0, 62, 120)->VelocityFactor, 128);
  // Key 90 plays the sample at its own volume; further away it is louder.
  EXPECT_NEAR(Play(1, 90)->SampleVolume, 1.0, 1e-12);
  EXPECT_NEAR(Play(1, 60)->SampleVolume, (900 + 13728) / 13728.0, 1e-12);

  LoadedInstrument* kick = MakeInstrument({SampleSpec{}});
  Install(S.DrumSets, 0, 36, kick);
  Install(S.DrumSets, 0, 50, kick);
  Install(S.DrumSets, 0, 80, kick);
  Engine.Params.DrumPower = 1;
  const double base36 = (54 * 54 + 13728) / 13728.0, base50 = (40 * 40 + 13728) / 13728.0;
  EXPECT_NEAR(Play(9, 36)->SampleVolume, base36 * 24 / 16, 1e-12);
  EXPECT_NEAR(Play(9, 50)->SampleVolume, base50 * 22 / 16, 1e-12);
  EXPECT_NEAR(Play(9, 80)->SampleVolume, (100 + 13728) / 13728.0, 1e-12);
}

TEST_F(Voices, DrumPowerFactorsByOctave) {
  // Sixteenths by key / 12 below key 72; no change from key 72 up and on tone channels.
  const int factor[6] = {24, 24, 24, 24, 22, 20};
  LoadedInstrument* drum = MakeInstrument({SampleSpec{}});
  for (int key = 0; key < 128; ++key) Install(S.DrumSets, 0, key, drum);
  Tone();
  Engine.Params.DrumPower = 1;
  for (int key = 0; key < 128; ++key) {
    SCOPED_TRACE(key);
    const double plain = double((key - 90) * (key - 90) + 13728) / 13728;
    VoiceState* v = Play(9, key);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->SampleVolume, plain * (key < 72 ? factor[key / 12] : 16) / 16, 1e-12);
    v->Status = 0;
    v = Play(0, key);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->SampleVolume, plain, 1e-12);
    v->Status = 0;
  }
}

TEST(DrumExclusiveClasses, SetsAndKeysOfEveryTable) {
  std::vector<int> table1 = {0, 1, 8, 9, 10, 11, 15, 16, 17, 18, 24, 25, 26, 27, 28, 29, 30, 32, 40};
  for (int set = 0; set < 128; ++set) {
    const bool first = std::find(table1.begin(), table1.end(), set) != table1.end();
    EXPECT_EQ(DrumClassTable(set), first ? 1 : set == 48 ? 2 : set == 127 ? 3 : 0) << set;
  }
  // The keys of each class; keys in none have class 0.
  using Classes = std::vector<std::vector<int>>;
  const Classes classes[4] = {
      {},
      {{13, 14}, {17, 18}, {42, 44, 46}, {71, 72}, {73, 74}, {78, 79}, {80, 81}},
      {{13, 14}, {17, 18}, {27, 28, 29}, {71, 72}, {73, 74}, {78, 79}, {80, 81}},
      {{13, 14}, {17, 18}, {42, 44, 46}, {71, 72}},
  };
  for (int table = 0; table < 4; ++table) {
    SCOPED_TRACE(table);
    int expected[128] = {};
    for (size_t c = 0; c < classes[table].size(); ++c)
      for (int key : classes[table][c]) expected[key] = int(c) + 1;
    // A key cuts another exactly when both are in the same class.
    for (int a = 0; a < 128; ++a) {
      EXPECT_EQ(DrumExclusiveClass(table, a) != 0, expected[a] != 0) << a;
      for (int b = 0; b < 128; ++b) {
        if (!expected[a] || !expected[b]) continue;
        ASSERT_EQ(DrumExclusiveClass(table, a) == DrumExclusiveClass(table, b), expected[a] == expected[b])
            << a << " and " << b;
      }
    }
  }
}

TEST_F(Voices, RepeatedNoteOnCutsTheOldVoiceAndCountsIt) {
  Tone();
  VoiceState* first = Play(0, 60, 100, 0);
  VoiceState* second = Play(0, 60, 100, 0);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Status, 16);  // ramps to silence
  EXPECT_GT(first->RampRemaining, 0);
  EXPECT_LT(first->RampLeftStep, 0);
  EXPECT_EQ(second->PendingNoteOns, 1);
  // A note-off at the note-on's time takes the count back; the next one releases.
  Apply(NoteOff, 0, 60, 0, 0);
  EXPECT_EQ(second->Status, 1);
  EXPECT_EQ(second->PendingNoteOns, 0);
  Apply(NoteOff, 0, 60, 0, 10);
  EXPECT_EQ(second->Status, 8);

  // Later note-offs release at once, unless every note of the channel is paired.
  Play(0, 62, 100, 0);
  VoiceState* v = Play(0, 62, 100, 5);
  Apply(NoteOff, 0, 62, 0, 7);
  EXPECT_EQ(v->Status, 8);
  PairedChannelMask = ChannelBit(0);
  Play(0, 64, 100, 0);
  v = Play(0, 64, 100, 5);
  Apply(NoteOff, 0, 64, 0, 7);
  EXPECT_EQ(v->Status, 1);
  Apply(NoteOff, 0, 64, 0, 8);
  EXPECT_EQ(v->Status, 8);
}

TEST_F(Voices, StealingTakesTheQuietestReleasedVoice) {
  Tone();
  S.Voices = 4;
  Play(0, 60, 100);
  Play(0, 61, 20);
  Play(0, 62, 20);
  Play(0, 63, 100);
  ASSERT_EQ(Voice(3)->Note, 63);
  // All keys down: nothing may be stolen.
  EXPECT_FALSE(Play(0, 70));
  EXPECT_EQ(CountVoices(1), 4);

  for (int key : {61, 62, 63}) Apply(NoteOff, 0, key);
  VoiceState* v = Play(0, 70);
  ASSERT_TRUE(v);
  EXPECT_EQ(v, Voice(2));  // 61 and 62 are equally quiet: the later one goes
  EXPECT_EQ(Voice(1)->Note, 61);
  EXPECT_EQ(Voice(1)->Status, 8);
  EXPECT_EQ(Voice(3)->Status, 8);
  EXPECT_EQ(S.HighestVoice, Voice(3));

  // The whole table in use with every key down: a further note is dropped.
  S.ResetChannels(0, Gm);
  for (int c = 0; c < kChannels; ++c) S.Channels[c].Program = 0;
  S.Voices = kVoiceTable;
  for (int i = 0; i < kVoiceTable; ++i) Play(i / 128, i % 128);
  EXPECT_EQ(CountVoices(1), kVoiceTable);
  EXPECT_EQ(S.HighestVoice, Voice(kVoiceTable - 1));
  EXPECT_FALSE(Play(3, 60));
}

TEST_F(Voices, MonoAndDrumExclusiveClassesCutOtherKeys) {
  Tone();
  Apply(MonoPoly, 0, 0);
  VoiceState* a = Play(0, 60);
  Play(0, 62);
  EXPECT_EQ(a->Status, 16);

  LoadedInstrument* hat = MakeInstrument({SampleSpec{}});
  for (int set : {0, 48})
    for (int key : {27, 42, 46}) Install(S.DrumSets, set, key, hat);
  // Drum set 0: the closed hi-hat cuts the open one.
  VoiceState* open = Play(9, 46);
  Play(9, 42);
  EXPECT_EQ(open->Status, 16);
  // Drum set 48 puts keys 27 to 29 in that class instead.
  S.ResetChannels(0, Gm);
  S.Channels[9].Program = 48;
  open = Play(9, 46);
  Play(9, 42);
  EXPECT_EQ(open->Status, 1);
  VoiceState* k27 = Play(9, 27);
  Play(9, 29);  // no instrument for 29: the cut happens anyway
  EXPECT_EQ(k27->Status, 16);
}

TEST_F(Voices, EnvelopeRunsItsStagesAtTheirRates) {
  Tone(Enveloped());
  VoiceState* v = Play(0, 60);
  EXPECT_EQ(v->EnvStage, 1);
  EXPECT_EQ(v->EnvPhase, 2);
  EXPECT_EQ(v->EnvTarget, 200 << 19);
  EXPECT_EQ(v->EnvRate, 50 << 19);
  EXPECT_EQ(v->AmpMode, 1);

  const struct {
    int updates, volume, stage, rate;
  } path[] = {
      {3, 150, 1, 50 << 19}, {1, 200, 2, 25 << 19}, {2, 150, 3, 10 << 19},
      {4, 110, 3, 10 << 19}, {1, 100, 3, 1},  // at the sustain level: one settling update
  };
  for (const auto& p : path) {
    EXPECT_EQ(Updates(v, p.updates), kRatio);
    EXPECT_EQ(v->EnvVolume, p.volume << 19);
    EXPECT_EQ(v->EnvStage, p.stage);
    EXPECT_EQ(v->EnvRate, p.rate);
  }
  const int level = v->LeftAmp;
  EXPECT_EQ(level, int(VolumeTable[100] * v->LeftFactor));
  EXPECT_EQ(v->UpdateEnvelope(), 0);  // held: control updates end
  EXPECT_EQ(v->EnvRate, 0);
  EXPECT_EQ(v->EnvPhase, 0);
  EXPECT_EQ(v->LeftAmp, level);

  // Release: stages 3 to 5, the next update brought forward, then the voice is cut.
  v->ControlCountdown = 100;
  Apply(NoteOff, 0, 60);
  EXPECT_EQ(v->Status, 8);
  EXPECT_EQ(v->ControlCountdown, 100 % kRatio);
  EXPECT_EQ(v->EnvStage, 4);
  EXPECT_EQ(v->EnvTarget, 50 << 19);
  EXPECT_EQ(Updates(v, 2), kRatio);
  EXPECT_EQ(v->EnvStage, 5);
  EXPECT_EQ(Updates(v, 2), kRatio);
  EXPECT_EQ(v->EnvStage, 6);
  EXPECT_EQ(v->UpdateEnvelope(), 0);
  EXPECT_EQ(v->Status, 0);  // this quiet, the cut needs no ramp
}

TEST_F(Voices, EnvelopeInterpolatesAmplitudeOverOneControlPeriod) {
  Tone(Enveloped());
  VoiceState* v = Play(0, 60);
  const int before = v->LeftAmp;
  v->UpdateEnvelope();
  const int after = int(VolumeTable[50] * v->LeftFactor);
  EXPECT_EQ(v->LeftAmp, after);
  EXPECT_EQ(v->LeftSlope, (after - before) / kRatio);
  EXPECT_EQ(v->LeftStart, after - kRatio * v->LeftSlope);
  // Changes of less than one a frame give no slope, the others truncate toward zero.
  for (int change : {0, 1, kRatio - 1, kRatio, 3 * kRatio + 1, -1, -(kRatio - 1), -kRatio, -(3 * kRatio + 1)}) {
    SCOPED_TRACE(change);
    v = Play(0, 60);
    v->LeftAmp = after - change;
    v->UpdateEnvelope();
    EXPECT_EQ(v->LeftSlope, change / kRatio);
    EXPECT_EQ(v->LeftStart, after - kRatio * (change / kRatio));
  }
}

TEST_F(Voices, KeyScaledDecayHoldsAndFollowsThePitch) {
  // Straight to the decay stage: full level at once, then falling to 0.
  SampleSpec s;
  s.modes = kEnvelope;
  s.root = 130813;
  s.envelope[0] = {255 << 19, 255};
  s.envelope[1] = {1 << 19, 255};
  s.envelope[2] = {7 << 19, 0};
  s.envelope[3] = {1 << 19, 0};
  s.decayScaling = 261626 * 5;
  Tone(s);
  VoiceState* v = Play(0, 60);
  v->UpdateEnvelope();
  EXPECT_EQ(v->EnvStage, 3);
  EXPECT_EQ(v->EnvHold, 5);
  EXPECT_EQ(v->EnvPhase, 3);  // falling, after a hold
  EXPECT_EQ(v->EnvRate, int((7 << 19) * std::pow(2.0, 1.0 / 7)));
  EXPECT_EQ(v->UpdateEnvelope(), 4 * kRatio);  // the rest of the hold in one run
  EXPECT_EQ(v->EnvPhase, 1);
  EXPECT_EQ(v->LeftSlope, 0);
  EXPECT_EQ(v->EnvVolume, 255 << 19);
  v->UpdateEnvelope();
  EXPECT_EQ(v->EnvVolume, (255 << 19) - v->EnvRate);

  // Far above the root the hold comes out as 0: the stage moves at once.
  v = Play(1, 127);
  v->UpdateEnvelope();
  EXPECT_EQ(v->EnvHold, 0);
  EXPECT_EQ(v->EnvPhase, 1);

  // A sample without a root frequency keeps its rates.
  s.root = 0;
  Install(S.ToneBanks, 0, 5, MakeInstrument({s}));
  S.Channels[2].Program = 5;
  v = Play(2, 60);
  v->UpdateEnvelope();
  EXPECT_EQ(v->EnvRate, 7 << 19);
  EXPECT_EQ(v->Step, int(v->Sample->playLength));
}

TEST_F(Voices, SustainPedalHoldsAndCatchesReleasingVoices) {
  Tone(Enveloped());
  VoiceState* v = Play(0, 60);
  Apply(Sustain, 0, 127);
  Apply(NoteOff, 0, 60);
  EXPECT_EQ(v->Status, 4);
  EXPECT_EQ(v->EnvStage, 1);  // the attack goes on
  Apply(Sustain, 0, 0);
  EXPECT_EQ(v->Status, 8);
  EXPECT_EQ(v->EnvStage, 4);

  // Released during the attack at level 150, above the sustain level 100: pressing the
  // pedal again returns it to the sustain stage.
  v = Play(1, 60);
  Updates(v, 3);
  Apply(NoteOff, 1, 60);
  EXPECT_EQ(v->EnvTarget, 50 << 19);
  Apply(Sustain, 1, 64);
  EXPECT_EQ(v->Status, 4);
  EXPECT_EQ(v->EnvStage, 3);
  EXPECT_EQ(v->EnvTarget, 100 << 19);
  EXPECT_EQ(v->EnvRate, 10 << 19);
  // Below the sustain level it keeps releasing.
  Apply(Sustain, 1, 0);
  Updates(v, 3);
  EXPECT_EQ(v->EnvVolume, 75 << 19);
  Apply(Sustain, 1, 127);
  EXPECT_EQ(v->Status, 8);
}

TEST_F(Voices, SostenutoHoldsOnlyTheKeysDownWhenPressed) {
  Tone();
  VoiceState* held = Play(0, 60);
  VoiceState* kept = Play(0, 64);
  Apply(Sostenuto, 0, 127);
  VoiceState* later = Play(0, 62);
  EXPECT_EQ(held->Status, 3);
  EXPECT_EQ(later->Status, 1);
  Apply(NoteOff, 0, 60);
  Apply(NoteOff, 0, 62);
  EXPECT_EQ(held->Status, 6);  // still sounding
  EXPECT_EQ(later->Status, 8);
  Apply(Sostenuto, 0, 0);
  EXPECT_EQ(held->Status, 8);
  EXPECT_EQ(kept->Status, 1);  // its key is still down
  EXPECT_EQ(S.Channels[0].Sustain, 0);
}

TEST_F(Voices, PanClassesAndLevels) {
  SampleSpec s;
  s.pan = 40;
  Tone(s);
  struct Case {
    int pan, mode;
    double left, right;  // times the loudness
  };
  const double side = 2 * (1 - 63 / 127.0 * 0.28);
  const Case cases[] = {
      {0, 2, 1.44, 0},
      {127, 3, 1.44, 0},
      {64, 4, 1, 0},
      {32, 1, side * 95 / 127, side * 32 / 127},
  };
  for (const Case& k : cases) {
    Apply(Pan, 0, k.pan);
    VoiceState* v = Play(0, 90, 127);
    const double a = Loudness(0, 127, v->SampleVolume);
    EXPECT_EQ(v->PanMode, k.mode) << k.pan;
    EXPECT_EQ(v->LeftAmp, int(a * k.left)) << k.pan;
    if (k.mode == 1) {
      EXPECT_EQ(v->RightAmp, int(a * k.right)) << k.pan;
      EXPECT_EQ(v->AmpMode, 4);
    }
    Apply(AllSoundsOff, 0);
  }
  // The sample's own pan when the channel has none; drums add theirs to the channel's.
  S.Channels[0].Pan = -1;
  EXPECT_EQ(Play(0, 60)->Pan, 40);
  Install(S.DrumSets, 0, 38, MakeInstrument({s}));
  Apply(Pan, 9, 70);
  EXPECT_EQ(Play(9, 38)->Pan, 46);
  // Key pan from the instrument's slope: key 60 -> 30 here.
  Install(S.ToneBanks, 0, 2, MakeInstrument({s}, 65536 / 2, 0));
  S.Channels[3].Program = 2;
  S.Channels[3].Pan = -1;
  EXPECT_EQ(Play(3, 60)->Pan, 30);
  Apply(Pan, 3, 64);
  EXPECT_EQ(Play(3, 62)->Pan, 64 + 31 / 8 - 8);

  // Mono output plays everything centred.
  Engine.Params.ChannelShift = 0;
  Apply(Pan, 0, 0);
  VoiceState* v = Play(0, 90, 127);
  EXPECT_EQ(v->PanMode, 4);
  EXPECT_EQ(v->LeftAmp, int(Loudness(0, 127, v->SampleVolume)));
}

TEST_F(Voices, PromptPanningMovesSoundingVoicesWithARamp) {
  Tone();
  Apply(Pan, 0, 64);
  VoiceState* v = Play(0, 90, 127);
  const int centre = v->LeftAmp;
  Apply(Pan, 0, 0);
  EXPECT_EQ(v->Pan, 0);
  EXPECT_EQ(v->PanMode, 2);
  EXPECT_GT(v->RampRemaining, 0);
  // Heard level right after the change is still the old one.
  EXPECT_EQ(v->LeftAmp - v->RampLeft / 65536, centre);
  Engine.PromptPanning = 0;
  Apply(Pan, 0, 127);
  EXPECT_EQ(v->Pan, 0);
}

TEST_F(Voices, RampPacesAmplitudeChanges) {
  Tone();
  VoiceState* v = Play(0, 90, 127);
  // A change of 1000: 16.16 accumulator, s = pace * ((D + 2^29) >> 13).
  const int64_t d = 1000 * 65536, s = 92 * ((d + (1 << 29)) >> 13);
  v->SetRamp(1000, 0, 92);
  EXPECT_EQ(v->RampLeft, d);
  EXPECT_EQ(v->RampRemaining, d / s);
  EXPECT_EQ(v->RampLeftStep, s);
  EXPECT_EQ(v->RampRightStep, 0);
  v->SetRamp(0, -2000, 92);  // the larger side sets the pace
  const int64_t d2 = 2000 * 65536, s2 = 92 * ((d2 + (1 << 29)) >> 13);
  EXPECT_EQ(v->RampRemaining, d2 / s2);
  EXPECT_EQ(v->RampRightStep, -s2);
  EXPECT_EQ(v->RampLeftStep, d / (d2 / s2));
  // Small changes take effect at once.
  v->LeftSlope = 5;
  v->SetRamp(-1000, 2000, 92);
  v->SetRamp(1, 0, 92);
  EXPECT_EQ(v->RampRemaining, 0);
  EXPECT_EQ(v->RampLeft, 0);
  EXPECT_EQ(v->LeftSlope, 0);
  EXPECT_EQ(v->LeftStart, v->LeftAmp);
  // Loud changes saturate instead of wrapping.
  v->SetRamp(100000, 0, 92);
  EXPECT_EQ(v->RampLeft, INT32_MAX);
  EXPECT_GT(v->RampLeftStep, 0);
  // Mono output keeps no right ramp.
  Engine.Params.ChannelShift = 0;
  v->RampLeft = v->RampRight = 0;
  v->SetRamp(0, 5000, 92);
  EXPECT_EQ(v->RampRight, 0);
  EXPECT_EQ(v->RampRemaining, 0);
}

TEST_F(Voices, VolumeChangeRampsFromTheOldLevel) {
  Tone();
  VoiceState* v = Play(0, 90, 127);
  const int old = v->LeftAmp;
  Apply(Volume, 0, 50);
  EXPECT_EQ(v->LeftAmp, int(Loudness(0, 127, v->SampleVolume)));
  EXPECT_EQ(v->RampLeft, (v->LeftAmp - old) * 65536);
  EXPECT_GT(v->RampRemaining, 0);
  // Cut without amplitude frees the voice at once.
  v->LeftAmp = v->RightAmp = v->RampLeft = v->RampRight = 0;
  v->PendingNoteOns = 2;
  v->Cut();
  EXPECT_EQ(v->Status, 0);
  EXPECT_EQ(v->PendingNoteOns, 0);
}

// A volume change on a voice whose envelope is moving: the left voice changes from 127
// to 30 while it decays; the right one, started alike, has had 30 all along. The left side
// must come from where it was straight toward the right one and then follow it.
TEST_F(Voices, VolumeRampOnADecayingVoiceLeadsIntoTheNewLevel) {
  ASSERT_TRUE(SetUpMixing({44100, false, false, true}));
  Engine.Params.Reverb = Engine.Params.Chorus = 0;
  S.ResetChannels(0, Gm);
  SampleSpec spec;
  spec.modes = kEnvelope;
  spec.values = 8000;
  spec.envelope[0] = {255 << 19, 255};  // full level at once
  spec.envelope[1] = {1 << 18, 0};      // then a slow decay
  LoadedInstrument* inst = Tone(spec);
  std::fill(inst->samples[0].data, inst->samples[0].data + spec.values + 1, int16_t(1000));
  Apply(Pan, 0, 0);
  Apply(Pan, 1, 127);
  Apply(Volume, 1, 30);
  VoiceState* v = Play(0, 60, 100);
  Play(1, 60, 100);

  std::vector<int> left, right;
  auto mix = [&](int frames) {
    PlayParams& p = Engine.Params;
    for (int done = 0; done < frames; done += 250) {
      p.MixWrite = p.MixStart;
      Engine.MixVoices(250);
      for (int i = 0; i < 250; ++i) {
        left.push_back(p.MixStart[2 * i] / 1000);
        right.push_back(p.MixStart[2 * i + 1] / 1000);
      }
    }
  };
  mix(500);
  ASSERT_NE(v->EnvRate, 0);
  const size_t change = left.size();
  Apply(Volume, 0, 30);
  const int rampFrames = v->RampRemaining;
  ASSERT_GT(rampFrames, 4);
  mix(2000);
  TearDownMixing();

  const int before = left[change - 1];
  // Within one control period the right side moves by at most this much.
  int period = 0;
  for (size_t i = change + kRatio; i < right.size(); ++i)
    period = std::max(period, right[i - kRatio] - right[i]);
  EXPECT_LE(std::abs(left[change] - before), period + 2) << "the ramp starts where the voice was";
  for (size_t i = change + 1; i < left.size(); ++i) {
    ASSERT_LE(left[i], before) << "frame " << i - change;
    ASSERT_LE(left[i] - right[i], left[i - 1] - right[i - 1] + period + 2) << "frame " << i - change;
  }
  for (size_t i = change + size_t(rampFrames) + 2 * kRatio; i < left.size(); ++i)
    ASSERT_EQ(left[i], right[i]) << "frame " << i - change;
}

// Every end of a sounding voice ramps from the level it sounds at. A tone of 100 values
// a period, played one value a frame, ends at a crest (the hardest place to stop): the
// largest step of the ending voice in the 60 ms after the end stays within twice the
// largest step it makes while held. An envelope whose levels are all 0 never moves (the
// loader raises such a sample's volume to full level), so the voice plays its constant
// amplitude when the note-off finishes the envelope at once. A key struck again starts a
// new voice, which a render of that voice alone takes away.
TEST_F(Voices, EveryEndRampsFromTheLevelTheVoiceSoundsAt) {
  struct Case {
    const char* name;
    bool levelsZero;  // else the sustaining envelope above
    uint8_t end;      // NoteOff, NoteOn (the key struck again) or AllSoundsOff
  };
  const Case cases[] = {
      {"note-off, envelope that never moved", true, NoteOff},
      {"key struck again, envelope that never moved", true, NoteOn},
      {"all sounds off, envelope that never moved", true, AllSoundsOff},
      {"note-off, sustaining envelope", false, NoteOff},
      {"key struck again, sustaining envelope", false, NoteOn},
  };
  constexpr int kHeldFrames = 4425;  // a whole number of periods and a quarter: a crest
  constexpr int kAfterFrames = 44100 * 60 / 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The left side of the mix: the note held and then ended, or only what the end
    // starts (the struck key's new voice).
    auto render = [&](bool held) {
      std::vector<int64_t> left;
      EXPECT_TRUE(SetUpMixing({44100, false, false, true}));
      Engine.Params.Reverb = Engine.Params.Chorus = 0;
      S.ResetChannels(0, Gm);
      SampleSpec spec = Enveloped();
      if (c.levelsZero)
        for (StageSpec& stage : spec.envelope) stage.level = 0;
      spec.values = 20000;
      // About an eighth of full scale in the mix while held.
      const double keyVolume = ((60 - 90) * (60 - 90) + 13728) * 0.00007284382284382284;
      spec.volume = 4000 / (Loudness(0, 100, keyVolume) * VolumeTable[c.levelsZero ? 0 : 100]);
      LoadedInstrument* inst = Tone(spec);
      const std::vector<int16_t> tone = TestTone(uint32_t(spec.values) + 1, 8000, 100);
      std::copy(tone.begin(), tone.end(), inst->samples[0].data);
      auto mix = [&](int frames) {
        PlayParams& p = Engine.Params;
        p.MixWrite = p.MixStart;
        Engine.MixVoices(frames);
        for (int i = 0; i < frames; ++i) left.push_back(p.MixStart[2 * i]);
      };
      if (held) Apply(NoteOn, 0, 60, 100);
      mix(kHeldFrames);
      if (held || c.end == NoteOn) Apply(c.end, 0, c.end == AllSoundsOff ? 0 : 60, c.end == NoteOn ? 100 : 0);
      mix(kAfterFrames);
      TearDownMixing();
      return left;
    };
    std::vector<int64_t> ending = render(true);
    const std::vector<int64_t> started = render(false);
    ASSERT_EQ(ending.size(), started.size());
    for (size_t i = 0; i < ending.size(); ++i) ending[i] -= started[i];

    auto largestStep = [&](size_t from, size_t to) {
      int64_t largest = 0;
      for (size_t i = from + 1; i < to; ++i)
        largest = std::max<int64_t>(largest, std::llabs(ending[i] - ending[i - 1]));
      return largest;
    };
    const int64_t own = largestStep(kHeldFrames / 2, kHeldFrames);
    ASSERT_GT(own, 100000) << "the tone is heard while held";
    EXPECT_LE(largestStep(kHeldFrames - 1, ending.size()), 2 * own);
  }
}

TEST_F(Voices, PressureMakesDecayingSoundsLouderAndSustainingOnesVibrate) {
  SampleSpec piano;
  piano.modes = kEnvelope;
  piano.envelope[0] = {1 << 19, 255};
  piano.envelope[1] = {1 << 19, 200};
  piano.envelope[2] = {1 << 19, 20};  // below an eighth of the peak
  Tone(piano);
  VoiceState* v = Play(0, 60, 99);
  Apply(ChannelPressure, 0, 127);
  EXPECT_DOUBLE_EQ(v->VelocityFactor, (5.0 * 127 + 2048) / 2048 * 100);
  EXPECT_EQ(v->VibratoSource, 0);

  Install(S.ToneBanks, 0, 1, MakeInstrument({Enveloped()}));
  S.Channels[1].Program = 1;
  v = Play(1, 60, 99);
  const int plain = v->Step;
  Apply(KeyPressure, 1, 60, 127);
  EXPECT_EQ(v->VibratoSource, -1);
  EXPECT_EQ(v->VibratoDepth, 127 << 6);
  EXPECT_EQ(v->VibratoRate, 504);
  EXPECT_EQ(v->VibratoPeriod, 44100 * 38 / 13000);
  EXPECT_EQ(v->VibratoCountdown, 0);
  EXPECT_DOUBLE_EQ(v->VelocityFactor, 100);
  // Pressure owns the vibrato: the wheel waits until it is let go.
  Apply(Modulation, 1, 10);
  EXPECT_EQ(v->VibratoDepth, 127 << 6);
  Apply(KeyPressure, 1, 60, 0);
  EXPECT_EQ(v->VibratoSource, 0);
  EXPECT_EQ(v->VibratoPeriod, 0);
  EXPECT_EQ(v->Step, plain);
  Apply(Modulation, 1, 10);
  EXPECT_EQ(v->VibratoSource, 1);
  EXPECT_EQ(v->VibratoDepth, 640);
}

TEST_F(Voices, ModulationAtNoteOnDrivesTheVibrato) {
  SampleSpec s;
  s.directPlay = 1;
  s.vibratoPeriod = 300;
  s.vibratoRate = 200;
  s.vibratoDepth = 1000;
  s.vibratoSweep = 7;
  Tone(s);
  VoiceState* own = Play(0, 60);
  EXPECT_EQ(own->VibratoPeriod, 300);
  EXPECT_EQ(own->VibratoRate, 200);
  EXPECT_EQ(own->VibratoSweep, 7);
  EXPECT_EQ(own->VibratoCountdown, 300);
  EXPECT_EQ(own->DirectPlay, 0);  // a running vibrato needs the step
  // The wheel on a voice playing its data unchanged starts a vibrato, so it ends direct play.
  own->Sample->vibratoRateStep = 0;
  VoiceState* direct = Play(0, 62);
  EXPECT_EQ(direct->DirectPlay, 1);
  Apply(Modulation, 0, 20);
  EXPECT_EQ(direct->DirectPlay, 0);
  EXPECT_EQ(direct->VibratoDepth, 20 << 6);
  Apply(Modulation, 1, 10);
  VoiceState* v = Play(1, 60);
  EXPECT_EQ(v->VibratoSource, 10);
  EXPECT_EQ(v->VibratoDepth, 640);
  EXPECT_EQ(v->VibratoRate, 504);
  EXPECT_EQ(v->VibratoSweep, 0);
  EXPECT_EQ(v->VibratoCountdown, 128);
}

TEST_F(Voices, TremoloSweepsIn) {
  SampleSpec s;
  s.tremoloRate = 100;
  s.tremoloSweep = 16384;
  s.tremoloDepth = 10000;
  Tone(s);
  VoiceState* v = Play(0, 90);
  EXPECT_EQ(v->TremoloFactor, 1.0);
  EXPECT_EQ(v->TremoloPhase, 0x6000);
  EXPECT_EQ(v->AmpMode, 2);
  EXPECT_EQ(v->UpdateEnvelope(), kRatio);  // tremolo alone keeps the control updates
  EXPECT_DOUBLE_EQ(v->TremoloFactor, 1 - 2500 * SineTableF[(0x6000 + 100) >> 5]);
  EXPECT_EQ(v->LeftAmp, int(v->TremoloFactor * v->LeftFactor));
  Updates(v, 3);
  EXPECT_DOUBLE_EQ(v->TremoloFactor, 1 - 10000 * SineTableF[(0x6000 + 400) >> 5]);
  EXPECT_EQ(v->TremoloSweep, 0);
}

TEST_F(Voices, VibratoStepStaysInsideItsTables) {
  SampleSpec s;
  s.vibratoPeriod = 100;
  s.vibratoRate = 0x2000;  // a quarter turn: the sine's peak
  s.vibratoDepth = 32640;
  Tone(s);
  VoiceState* v = Play(0, 60);
  // Magnitudes with 32 fraction bits, rounded.
  auto fine = [](double step) { return int64_t(std::floor(step * 1048576 + 0.5)); };
  EXPECT_EQ(v->UpdateVibrato(), fine(FineBendTable[kFineBendZero + ((32640 * 65536) >> 21)] * v->BaseStep));
  // A depth no patch gives would index past the fine table: it is held at its end.
  v->VibratoDepth = 1 << 24;
  v->VibratoPhase = 0;
  EXPECT_EQ(v->UpdateVibrato(), fine(FineBendTable[2047] * v->BaseStep));
  v->VibratoPhase = 0x4000;
  EXPECT_EQ(v->UpdateVibrato(), fine(FineBendTable[0] * v->BaseStep));
  // Never below 1 and never beyond the sample's largest step.
  v->BaseStep = 0.1;
  EXPECT_EQ(v->UpdateVibrato(), int64_t(1) << 20);
  v->BaseStep = 1e12;
  EXPECT_EQ(v->UpdateVibrato(), int64_t(v->Sample->playLength) << 20);
}

}  // namespace
