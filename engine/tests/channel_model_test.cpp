/*
 * Sends controller, program and system events through the synth state and checks what they leave
 * in the channels, the ports, the voice table and the drum channel mask. Events go in through
 * Apply, while some tests write fields directly first, so that a later reset or recalculation
 * becomes visible. Channels belong to ports in groups of sixteen, and an event sent to a port can
 * reach later ports too, so the expected values depend on how many ports the build has.
 * DrumChannelMask and FileDrumMask live outside the state S but take part in resets and program
 * changes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/synth/effect_types.h"
#include "engine/tests/helpers/synth_fixture.h"

namespace {

class ChannelModel : public SynthFixture {};

TEST_F(ChannelModel, XgDrumChannelIgnoresLowBankSelects) {
  S.Ports[0].Mode = Xg;
  // The event is dropped whole, so the pending bank stays at -1, its value for "none waiting".
  // Bank 127 passes because it is the value that selects drums in XG.
  Apply(BankSelect, 9, 0);
  EXPECT_EQ(S.Channels[9].PendingBank, -1);
  Apply(BankSelect, 9, 127);
  EXPECT_EQ(S.Channels[9].PendingBank, 127);
  // The part bank select of XG is not filtered, nor are other channels.
  Apply(PartBankSelect, 9, 1);
  EXPECT_EQ(S.Channels[9].PendingBank, 1);
  Apply(BankSelect, 3, 0);
  EXPECT_EQ(S.Channels[3].PendingBank, 0);
  S.Ports[0].Mode = Gm;
  Apply(BankSelect, 9, 5);
  EXPECT_EQ(S.Channels[9].PendingBank, 5);
}

TEST_F(ChannelModel, ResetOnPortResetsThatPortAndLaterOnes) {
  // Values that no reset produces, so an untouched channel or port can be told from one that was
  // reset to 100 or 127.
  for (int c = 0; c < kChannels; ++c) S.Channels[c].Volume = 7;
  for (int p = 0; p < kPorts; ++p) S.Ports[p].MasterVolume = 50;
  Apply(SystemReset, 1, Gs);
  if (kPorts == 1) {
    // A port this build does not have: nothing happens.
    EXPECT_EQ(S.Ports[0].Mode, Gm);
    EXPECT_EQ(S.Channels[0].Volume, 7);
    return;
  }
  EXPECT_EQ(S.Ports[0].Mode, Gm);
  EXPECT_EQ(S.Ports[0].MasterVolume, 50);
  for (int p = 1; p < kPorts; ++p) {
    EXPECT_EQ(S.Ports[p].Mode, Gs) << p;
    EXPECT_EQ(S.Ports[p].MasterVolume, 127) << p;
  }
  // The first sixteen channels belong to port 0, which lies before the port that was reset.
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ(S.Channels[c].Volume, c < 16 ? 7 : 100) << c;
}

TEST_F(ChannelModel, ResetSetsEveryChannelFieldAndFreesItsVoices) {
  LoadedInstrument* def = MakeInstrument({SampleSpec{}});
  S.DefaultInstrument = def;
  // The file's mask names one channel below the reset's start (3) and one above it (9), so the
  // mask check below can show that only the range from channel 4 on is taken from it.
  FileDrumMask = ChannelMask(ChannelBit(3) | ChannelBit(9));
  DrumChannelMask = ChannelBit(0) | ChannelBit(5);
  // Channels 0 and 5 are drum channels now.
  Install(S.DrumSets, 0, 60, def);
  Install(S.DrumSets, 0, 62, def);
  S.Channels[0].Program = S.Channels[5].Program = 0;
  Apply(NoteOn, 0, 60, 100);
  Apply(NoteOn, 5, 62, 100);
  ASSERT_EQ(CountVoices(1), 2);

  // The reset starts in the middle of port 0, yet the port itself still takes the new mode and its
  // effect defaults.
  S.ResetChannels(4, Xg);

  // Channel 0 and its voice are left alone; its drum bit stays.
  EXPECT_EQ(S.Channels[0].Program, 0);
  EXPECT_EQ(CountVoices(1), 1);
  // Freeing the voice of channel 5 must also lower HighestVoice to the voice that still sounds.
  EXPECT_EQ(S.HighestVoice, FindVoice(0, 60));
  // Bit 0 lies below the range and is kept, bit 5 is cleared because the file's mask lacks it, and
  // bit 9 comes from that mask. Bit 3 is not taken over, as channel 3 was not reset.
  EXPECT_EQ(DrumChannelMask, ChannelMask(ChannelBit(0) | ChannelBit(9)));

  const ChannelState& ch = S.Channels[5];
  EXPECT_EQ(ch.Bank, 0);
  EXPECT_EQ(ch.Program, -1);  // a default instrument exists
  EXPECT_EQ(ch.Volume, 100);
  EXPECT_EQ(ch.Sustain, 0);
  EXPECT_EQ(ch.Pan, -1);
  EXPECT_EQ(ch.Expression, 127);
  EXPECT_EQ(ch.Mono, 0);
  EXPECT_EQ(ch.Modulation, 0);
  EXPECT_EQ(ch.Pressure, 0);
  EXPECT_EQ(ch.PitchBend, 8192);
  EXPECT_EQ(ch.BendRange, 66);
  EXPECT_EQ(ch.PendingBank, -1);
  EXPECT_EQ(ch.ReverbSend, 40);
  EXPECT_EQ(ch.ChorusSend, 0);
  EXPECT_EQ(ch.FineTune, 64);
  EXPECT_EQ(ch.CoarseTune, 64);
  EXPECT_EQ(ch.VelocityOffset, 64);
  EXPECT_EQ(ch.Port, &S.Ports[0]);
  EXPECT_EQ(ch.SlotIndex, 5);
  // -1 marks the cached send amounts as not computed, so they are worked out again for the new
  // settings.
  EXPECT_EQ(ch.ReverbAmount, -1);
  EXPECT_EQ(ch.ChorusAmount, -1);
  // The gain is (volume + 1) * (expression + 1) * (master volume + 1) over 2^28. With volume 100
  // and the other two at 127 that is 101 * 128 * 128 / 268435456, about 0.00616.
  EXPECT_DOUBLE_EQ(ch.ChannelGain, 101.0 * 128 * 128 / 268435456.0);
  EXPECT_EQ(ch.TuneFactor, 0);
  EXPECT_EQ(ch.BendFactor, 0);
  // XG starts with reverb and chorus type 0; the other modes with 4 and 2.
  EXPECT_EQ(S.Ports[0].Mode, Xg);
  EXPECT_EQ(S.Ports[0].ReverbType, 0);
  EXPECT_EQ(S.Ports[0].ReverbTime, 80);
  EXPECT_EQ(S.Ports[0].ChorusType, 0);
  // Without a default instrument to fall back on, the reset selects program 0 instead of -1.
  S.DefaultInstrument = nullptr;
  S.ResetChannels(0, Gs);
  EXPECT_EQ(S.Channels[5].Program, 0);
  EXPECT_EQ(S.Ports[0].ReverbType, 4);
  EXPECT_EQ(S.Ports[0].ReverbTime, 64);
  EXPECT_EQ(S.Ports[0].ChorusType, 2);
  EXPECT_EQ(S.Ports[0].ChorusFeedback, 8);
  // With no voice left, HighestVoice is the NoVoice marker rather than the first table entry.
  EXPECT_EQ(S.HighestVoice, S.NoVoice());
  EXPECT_EQ(CountVoices(0), kVoiceTable);
}

TEST_F(ChannelModel, MasterVolumeReachesFollowingPortsOfTheSameMode) {
  // Ports 0 and 1 GS, port 2 XG, port 3 GS again: the change stops at port 2.
  const uint8_t modes[4] = {Gs, Gs, Xg, Gs};
  for (int p = 0; p < kPorts; ++p) S.Ports[p].Mode = modes[p];
  Apply(MasterVolume, 0, 100);
  // The walk ends at the first port of another mode and does not skip over it, so port 3 keeps 127
  // although it is GS like port 0.
  const int reached = kPorts >= 2 ? 2 : 1;
  for (int p = 0; p < kPorts; ++p) EXPECT_EQ(S.Ports[p].MasterVolume, p < reached ? 100 : 127) << p;
  for (int c = 0; c < kChannels; ++c)
    EXPECT_DOUBLE_EQ(S.Channels[c].ChannelGain, 101.0 * 128 * (c < reached * 16 ? 101 : 128) / 268435456.0)
        << c;

  // Port 4 only recomputes the gains; higher numbers change nothing.
  S.Ports[0].MasterVolume = 0;
  Apply(MasterVolume, 5, 10);
  EXPECT_DOUBLE_EQ(S.Channels[0].ChannelGain, 101.0 * 128 * 101 / 268435456.0);
  Apply(MasterVolume, 4, 10);
  EXPECT_EQ(S.Ports[0].MasterVolume, 0);
  EXPECT_DOUBLE_EQ(S.Channels[0].ChannelGain, 101.0 * 128 * 1 / 268435456.0);
}

TEST_F(ChannelModel, ResetControllersKeepsPanSendsAndBendRange) {
  ChannelState& ch = S.Channels[2];
  Apply(Volume, 2, 20);
  Apply(Expression, 2, 30);
  Apply(Sustain, 2, 127);
  Apply(Modulation, 2, 40);
  Apply(ChannelPressure, 2, 50);
  Apply(PitchWheel, 2, 0, 0);
  Apply(Pan, 2, 10);
  Apply(ReverbSend, 2, 11);
  Apply(ChorusSend, 2, 12);
  Apply(BendRange, 2, 76);
  // Set by hand to a value other than 0, so that the check below proves the reset clears the
  // factor along with the wheel position.
  ch.BendFactor = 0.5;
  Apply(ResetControllers, 2);
  EXPECT_EQ(ch.Volume, 100);
  EXPECT_EQ(ch.Expression, 127);
  EXPECT_EQ(ch.Sustain, 0);
  EXPECT_EQ(ch.Modulation, 0);
  EXPECT_EQ(ch.Pressure, 0);
  EXPECT_EQ(ch.PitchBend, 8192);
  EXPECT_EQ(ch.BendFactor, 0);
  EXPECT_DOUBLE_EQ(ch.ChannelGain, 101.0 * 128 * 128 / 268435456.0);
  EXPECT_EQ(ch.Pan, 10);
  EXPECT_EQ(ch.ReverbSend, 11);
  EXPECT_EQ(ch.ChorusSend, 12);
  EXPECT_EQ(ch.BendRange, 76);
}

TEST_F(ChannelModel, PortEffectsComeFromTheTypeRowsAndInvalidateCaches) {
  if (kPorts > 1) S.Ports[1].Mode = Xg;  // the reach ends at port 1
  // 9 and 100 stand for values already cached, which the effect events have to throw away by
  // setting them to -1.
  for (int c = 0; c < kChannels; ++c) S.Channels[c].ReverbAmount = S.Channels[c].ChorusAmount = 9;
  S.Ports[0].ReverbDelay = S.Ports[0].ChorusDelay = 100;

  struct Case {
    uint8_t type;
    int value;
    int PortState::*field;
    int expected;
  };
  // The cases run in order on one port. A type event overwrites the time or feedback with its
  // row's value, so the explicit time 44 and feedback 66 have to come after the types to last.
  const Case cases[] = {
      {ReverbType, 3, &PortState::ReverbTime, 72},          {ReverbType, 7, &PortState::ReverbTime, 64},
      {ReverbType, 5, &PortState::ReverbTime, 88},          {ReverbLevel, 33, &PortState::ReverbLevel, 33},
      {ReverbTime, 44, &PortState::ReverbTime, 44},         {ChorusType, 5, &PortState::ChorusFeedback, 112},
      {ChorusType, 6, &PortState::ChorusFeedback, 8},       {ChorusLevel, 55, &PortState::ChorusLevel, 55},
      {ChorusFeedback, 66, &PortState::ChorusFeedback, 66},
  };
  for (const Case& k : cases) {
    Apply(k.type, 0, k.value);
    EXPECT_EQ(S.Ports[0].*k.field, k.expected) << int(k.type) << " " << k.value;
  }
  EXPECT_EQ(S.Ports[0].ReverbType, 5);
  // The type is stored as it was sent, even though 6 has no row of its own and takes its feedback
  // of 8 from row 2.
  EXPECT_EQ(S.Ports[0].ChorusType, 6);
  EXPECT_EQ(S.Ports[0].ReverbDelay, -1);
  EXPECT_EQ(S.Ports[0].ChorusDelay, -1);
  for (int c = 0; c < kChannels; ++c) {
    EXPECT_EQ(S.Channels[c].ReverbAmount, c < 16 ? -1 : 9) << c;
    EXPECT_EQ(S.Channels[c].ChorusAmount, c < 16 ? -1 : 9) << c;
  }
}

TEST_F(ChannelModel, EffectTypeTableRows) {
  // Pins the record size, so a field that is added or widened shows up here.
  EXPECT_EQ(sizeof(EffectType), 24u);
  // Every cell: reverb distance, divisor, level, time; chorus distance, divisor, level,
  // feedback.
  const int rows[kEffectTypes][8] = {
      {12000, 104, 64, 80, 5800, 97, 64, 0},   {14000, 105, 64, 56, 6600, 99, 64, 5},
      {16000, 106, 64, 64, 7400, 101, 64, 8},  {21000, 109, 64, 72, 8200, 103, 64, 16},
      {25000, 111, 64, 64, 9000, 105, 64, 64}, {10000, 103, 64, 88, 5000, 95, 64, 112},
  };
  for (int t = 0; t < kEffectTypes; ++t) {
    SCOPED_TRACE(t);
    const EffectType& e = EffectTypeTable[t];
    const int cells[8] = {e.reverbDistance, e.reverbDivisor, e.reverbLevel, e.reverbTime,
                          e.chorusDistance, e.chorusDivisor, e.chorusLevel, e.chorusFeedback};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(cells[k], rows[t][k]) << "column " << k;
  }
  // A type past the table falls back to the row that the non-XG modes start with: 4 for reverb and
  // 2 for chorus.
  EXPECT_EQ(&ReverbTypeRow(6), &EffectTypeTable[4]);
  EXPECT_EQ(&ChorusTypeRow(200), &EffectTypeTable[2]);
}

TEST_F(ChannelModel, ProgramChangeTakesThePendingBankOrSwitchesToDrums) {
  // A tone channel takes the pending bank once.
  Apply(BankSelect, 1, 8);
  Apply(ProgramChange, 1, 5);
  EXPECT_EQ(S.Channels[1].Bank, 8);
  EXPECT_EQ(S.Channels[1].Program, 5);
  EXPECT_EQ(S.Channels[1].PendingBank, -1);
  // The pending bank was used up by the first program change, so this one keeps bank 8 instead of
  // returning to 0.
  Apply(ProgramChange, 1, 6);
  EXPECT_EQ(S.Channels[1].Bank, 8);

  // XG: bank 127 makes a drum channel, whose program maps to a drum set.
  S.Ports[0].Mode = Xg;
  Apply(BankSelect, 2, 127);
  Apply(ProgramChange, 2, 41);
  EXPECT_TRUE(DrumChannelMask & ChannelBit(2));
  // Bank keeps the program number as it was sent, while Program holds the drum set it maps to: 41
  // becomes set 40.
  EXPECT_EQ(S.Channels[2].Bank, 41);
  EXPECT_EQ(S.Channels[2].Program, 40);
  Apply(BankSelect, 2, 0);
  Apply(ProgramChange, 2, 3);
  EXPECT_FALSE(DrumChannelMask & ChannelBit(2));
  EXPECT_EQ(S.Channels[2].Program, 3);
  EXPECT_EQ(S.Channels[2].Bank, 0);

  // GM2: bank 120 makes a drum channel with the program as drum set.
  S.Ports[0].Mode = Gm2;
  Apply(BankSelect, 4, 120);
  Apply(ProgramChange, 4, 8);
  EXPECT_TRUE(DrumChannelMask & ChannelBit(4));
  EXPECT_EQ(S.Channels[4].Program, 8);
  EXPECT_EQ(S.Channels[4].Bank, 8);

  // DrumPart switches the mask bit at once, without waiting for a program change.
  Apply(DrumPart, 6, 1);
  EXPECT_TRUE(DrumChannelMask & ChannelBit(6));
  Apply(DrumPart, 6, 0);
  EXPECT_FALSE(DrumChannelMask & ChannelBit(6));
}

TEST_F(ChannelModel, ChannelInstrumentNames) {
  char name[kInstrumentNameSize];
  // Drum set 20 does not exist: the standard set is named.
  S.Channels[9].Program = 20;
  // The result is 1 for a drum channel and 0 for a tone channel.
  EXPECT_EQ(S.GetChannelInstrumentName(9, name), 1);
  EXPECT_STREQ(name, "Standard drums");
  // Touching an entry creates its set, so set 20 now exists but has no known name.
  Entry(S.DrumSets, 20, 0);
  S.GetChannelInstrumentName(9, name);
  EXPECT_STREQ(name, "Unknown drum bank");
  S.Channels[9].Program = 127;
  Entry(S.DrumSets, 127, 0);
  S.GetChannelInstrumentName(9, name);
  EXPECT_STREQ(name, "CM-64/32L drums");

  char bank0Name[] = "piano.pat", bank8Name[] = "bright piano.pat";
  Entry(S.ToneBanks, 0, 1).patchName = bank0Name;
  Entry(S.ToneBanks, 0, 1).instrument = INSTRUMENT_TO_LOAD;  // marked counts
  Entry(S.ToneBanks, 8, 1).patchName = bank8Name;
  S.Channels[0].Bank = 8;
  S.Channels[0].Program = 1;
  EXPECT_EQ(S.GetChannelInstrumentName(0, name), 0);
  EXPECT_STREQ(name, "piano.pat");  // bank 8's entry holds nothing
  Entry(S.ToneBanks, 8, 1).instrument = INSTRUMENT_TO_LOAD;
  S.GetChannelInstrumentName(0, name);
  EXPECT_STREQ(name, "bright piano.pat");
  // Six bytes hold five characters and the terminator, so a longer name is cut and still
  // terminated.
  char small[6];
  S.GetChannelInstrumentName(0, small, sizeof small);
  EXPECT_STREQ(small, "brigh");

  S.Channels[0].Program = 2;
  S.GetChannelInstrumentName(0, name);
  EXPECT_STREQ(name, "");
  S.Channels[0].Program = -1;
  S.GetChannelInstrumentName(0, name);
  EXPECT_STREQ(name, "Default program");
  // The names point at arrays local to this test, so they are cleared before the arrays go out of
  // scope, as the bank entries live on.
  for (BankEntry* b : S.ToneBanks.banks)
    if (b)
      for (int e = 0; e < 128; ++e) b[e].patchName = nullptr;
}

TEST_F(ChannelModel, ChannelLevelsFollowVelocityAndVolumes) {
  Install(S.ToneBanks, 0, 0, MakeInstrument({SampleSpec{}}));
  S.Channels[0].Program = S.Channels[1].Program = 0;
  Apply(Volume, 0, 127);
  Apply(NoteOn, 0, 60, 127);
  Apply(NoteOn, 0, 64, 63);
  Apply(Volume, 1, 100);
  Apply(Expression, 1, 90);
  Apply(NoteOn, 1, 60, 1);
  int levels[kChannels];
  // The result is 3 for three notes on two channels. A channel's level uses the mean velocity of
  // its notes, (127 + 63) / 2 = 95 for channel 0, which gives 24511.5 before rounding up.
  EXPECT_EQ(S.GetChannelLevels(levels), 3);
  // ceil(32768 * 127 * 127 * 127 * (127 + 63) / (2 * 127^4))
  EXPECT_EQ(levels[0], 24512);
  // ceil(32768 * 100 * 90 * 127 * 1 / 127^4) rounds a tiny level up
  EXPECT_EQ(levels[1], 144);
  EXPECT_EQ(levels[2], 0);
}

TEST_F(ChannelModel, MarkAllInstrumentsMarksNamedEmptyEntriesOnly) {
  LoadedInstrument* loaded = MakeInstrument({SampleSpec{}});
  char a[] = "a.pat", b[] = "b.pat", c[] = "c.pat";
  Entry(S.ToneBanks, 0, 3).patchName = a;
  Entry(S.ToneBanks, 5, 4).patchName = b;
  Entry(S.DrumSets, 0, 36).patchName = c;
  Entry(S.DrumSets, 0, 36).instrument = loaded;
  S.MarkAllInstruments();
  EXPECT_EQ(Entry(S.ToneBanks, 0, 3).instrument, INSTRUMENT_TO_LOAD);
  EXPECT_EQ(Entry(S.ToneBanks, 5, 4).instrument, INSTRUMENT_TO_LOAD);
  EXPECT_EQ(Entry(S.ToneBanks, 0, 4).instrument, nullptr);
  EXPECT_EQ(Entry(S.DrumSets, 0, 36).instrument, loaded);
  // Drops the pointers to the local name arrays before those arrays end.
  Entry(S.ToneBanks, 0, 3).patchName = Entry(S.ToneBanks, 5, 4).patchName =
      Entry(S.DrumSets, 0, 36).patchName = nullptr;
}

TEST_F(ChannelModel, EventsForMissingChannelsAndPortsAreIgnored) {
  const SynthState before = S;
  const ChannelMask drums = DrumChannelMask;
  // Gives a note something to play, so a note event that slipped through the range checks would
  // take a voice and be noticed. It changes the tone banks, which is why only ports and channels
  // are compared with the copy.
  Install(S.ToneBanks, 0, 0, MakeInstrument({SampleSpec{}}));
  for (int t = NoteOn; t <= VelocitySense; ++t) {
    Apply(uint8_t(t), 200, 1, 1);
    if (kChannels < 256) Apply(uint8_t(t), kChannels, 1, 1);
  }
  S.Channels[0].Program = 0;
  Apply(NoteOn, 0, 200, 100);  // no such key
  for (int t = ReverbType; t <= SystemReset; ++t) Apply(uint8_t(t), kPorts, 0);
  // With four ports the number would be 4, which recomputes the gains instead of being ignored.
  if (kPorts < 4) Apply(MasterVolume, kPorts, 0);
  EXPECT_EQ(CountVoices(0), kVoiceTable);
  EXPECT_EQ(DrumChannelMask, drums);
  EXPECT_EQ(std::memcmp(S.Ports, before.Ports, sizeof S.Ports), 0);
  // The test changed this field itself, so it is put back before the bytes are compared.
  S.Channels[0].Program = before.Channels[0].Program;
  EXPECT_EQ(std::memcmp(S.Channels, before.Channels, sizeof S.Channels), 0);
}

TEST_F(ChannelModel, EndOfSongWithoutSoundEndsAtItsTime) {
  Engine.SampleTime = 5;
  // With no voice to fade out, the clock jumps from 5 straight to the event's time. The result 13
  // sets the end of the song apart from the 0 of an ordinary event such as the tempo change below.
  EXPECT_EQ(Apply(EndOfSong, 0, 0, 0, 123456, 0), 13);
  EXPECT_EQ(Engine.SampleTime, 123456u);
  EXPECT_EQ(Apply(Tempo, 0x20, 7, 0xA1), 0);
}

}  // namespace
