// Song analysis and event building: sample times, dropped events, drum channels, the
// instruments a song needs and the statistics behind the song's gain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/midi/drum_channels.h"
#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/midi_bytes.h"

namespace {

using smf::MidiTrack;

// Feeds small hand-made MIDI files through ReadMidiBytes and checks what reading leaves behind:
// the event list, the marks in the instrument banks, the drum masks and the level statistics. In
// the fixture, SetUp builds a zeroed synthesizer and resets the global channel masks, Read turns
// tracks into a song held in info_, and small query helpers reduce the result to values that can
// be compared. The masks are globals, so a mute must be set before Read and cleared afterwards.
// DrumChannelRules works without the fixture: it calls the drum functions directly and looks after
// the mask itself.
constexpr uint32_t kRate = 48000;

// The part of an event that the tests compare. Sample times are left out and checked through
// Times(), so a dropped event and a wrong time show up as separate failures.
struct Kept {
  int type, channel, data1;
  bool operator==(const Kept&) const = default;
};
// gtest finds this operator through argument-dependent lookup and prints a readable triple when a
// comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Kept& k) {
  return o << "{" << k.type << "," << k.channel << "," << k.data1 << "}";
}

// Builds one song against a synthesizer of its own with empty tone bank 0 and drum set 0.
class SongBuild : public ::testing::Test {
 protected:
  // Zeroing the whole state leaves the bank pointers and instruments null, so only the two banks
  // installed here exist until a test calls AddBank. It may be called again within a test to get a
  // synthesizer without marks.
  void SetUp() override {
    synth_.reset(new SynthState);
    std::memset(static_cast<void*>(synth_.get()), 0, sizeof(SynthState));
    synth_->ToneBanks.banks[0] = synth_->ToneBanks.bank0;
    synth_->DrumSets.kind = 1;
    synth_->DrumSets.banks[0] = synth_->DrumSets.bank0;
    DefaultDrumMask = FileDrumMask = DrumChannelMask = kDefaultDrumMask;
    DefaultDrumsFlag = 1;
    MutedChannelMask = 0;
  }
  // The synthesizer holds plain pointers to the banks from AddBank, so they are deleted here. The
  // mute mask is a global and would silence channels in later tests if it stayed set.
  void TearDown() override {
    MemFree(info_.events);
    for (BankEntry* bank : extraBanks_) delete[] bank;
    MutedChannelMask = 0;
  }

  // The parentheses after the array matter: they zero the 128 entries, so the new bank starts
  // without instruments or marks. The fixture owns the array; the set merely points to it.
  BankEntry* AddBank(BankSet& set, int number) {
    auto* bank = new BankEntry[128]();
    extraBanks_.push_back(bank);
    set.banks[number] = bank;
    return bank;
  }

  // Frees the previous event list and starts from a blank info, so one test can read several songs
  // in a row; the synthesizer and its marks carry over. A failed ASSERT returns from Read alone,
  // and the calling test goes on with whatever info_ holds.
  void Read(const std::vector<MidiTrack>& tracks, int flags = kReadForPlay) {
    MemFree(info_.events);
    info_ = MidiFileInfo{};
    info_.rate = kRate;
    info_.synthState = synth_.get();
    ASSERT_EQ(ReadMidiBytes(SongBytes(1, 96, tracks), info_, flags), 1);
    EXPECT_TRUE(messages_.texts.empty());
  }
  void Read(const MidiTrack& track, int flags = kReadForPlay) { Read(std::vector<MidiTrack>{track}, flags); }

  std::vector<Kept> KeptEvents() const {
    std::vector<Kept> out;
    // The last event is the end marker, which the bound i + 1 leaves out.
    for (int i = 0; i + 1 < info_.eventCount; ++i)
      out.push_back({info_.events[i].type, info_.events[i].channel, info_.events[i].data1});
    return out;
  }
  std::vector<uint32_t> Times() const {
    std::vector<uint32_t> out;
    // The end marker is included here, so this list is one longer than KeptEvents(): three kept
    // events give four times.
    for (int i = 0; i < info_.eventCount; ++i) out.push_back(info_.events[i].time);
    return out;
  }
  // A marked entry holds the constant INSTRUMENT_TO_LOAD where an instrument pointer would be, so
  // it may be compared but not followed.
  bool Marked(const BankEntry* bank, int entry) const { return bank[entry].instrument == INSTRUMENT_TO_LOAD; }
  // Counts over both sets and skips banks that are not installed. A test that names its expected
  // entries and then checks this total also proves that nothing else was marked.
  int MarkedCount() const {
    int n = 0;
    for (const BankSet* set : {&synth_->ToneBanks, &synth_->DrumSets})
      for (const BankEntry* bank : set->banks)
        if (bank)
          for (int i = 0; i < 128; ++i) n += Marked(bank, i);
    return n;
  }

  std::unique_ptr<SynthState> synth_;
  MidiFileInfo info_{};
  MessageCapture messages_;
  std::vector<BankEntry*> extraBanks_;
};

const std::vector<uint8_t> kGmOn = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const std::vector<uint8_t> kGm2On = {0x7E, 0x7F, 0x09, 0x03, 0xF7};
const std::vector<uint8_t> kGsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const std::vector<uint8_t> kXgOn = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

// Time 0 is the first audible note at tick 192, and later times add up the tempo stretches from
// there. The note-off comes at 96 * 250 + 96 * 125 = 36000 samples and the end at 24000 + 24000 +
// 48000 = 96000.
TEST_F(SongBuild, SampleTimesFollowTheTempoMapFromTheFirstSoundingNote) {
  // 96 ticks a quarter at 48 kHz: 250 samples a tick at the default tempo.
  MutedChannelMask = ChannelBit(1);
  MidiTrack t;
  t.Controller(0, 0, 7, 100);  // set-up before the first note plays at once
  t.NoteOn(96, 1, 50, 100);    // muted: not the origin
  t.NoteOn(96, 0, 60, 100);    // tick 192, the origin
  t.Tempo(96, 250000);         // tick 288: 125 samples a tick from here
  t.NoteOff(96, 0, 60);        // tick 384
  t.Tempo(96, 1000000);        // tick 480
  t.NoteOff(96, 1, 50);        // tick 576: muted, but the song lasts until here
  t.EndOfTrack();
  Read(t);
  EXPECT_EQ(KeptEvents(), (std::vector<Kept>{{Volume, 0, 100}, {NoteOn, 0, 60}, {NoteOff, 0, 60}}));
  EXPECT_EQ(Times(), (std::vector<uint32_t>{0, 0, 96 * 250 + 96 * 125, 96 * 250 + 2 * 96 * 125 + 96 * 500}));
  EXPECT_EQ(info_.length, 96u * 250 + 2 * 96 * 125 + 96 * 500);
  EXPECT_EQ(info_.events[info_.eventCount - 1].type, EndOfSong);
}

// A change is dropped when the channel's record already says the same. Channel 0 keeps its program
// 0 because a bank select came before it, while channel 2 loses its own because nothing has
// altered the starting record.
TEST_F(SongBuild, BanksAndProgramsAreNotRepeated) {
  MidiTrack t;
  t.Controller(0, 0, 0, 0).Controller(0, 0, 0, 0).ProgramChange(0, 0, 0);  // one bank select, one program
  t.ProgramChange(0, 0, 0);                                                // the same program again: dropped
  t.ProgramChange(0, 2, 0);  // program 0 is where channels start
  t.ProgramChange(0, 2, 4).ProgramChange(0, 2, 4);
  t.SysEx(0, kGmOn).ProgramChange(0, 2, 4);  // a reset starts the channel records again
  // Bank 5 gives way to bank 6 before any program change, yet both selects are kept, since each
  // differs from the one before.
  t.Controller(0, 3, 0, 5).Controller(0, 3, 0, 6).ProgramChange(0, 3, 0);
  t.EndOfTrack();
  Read(t);
  EXPECT_EQ(KeptEvents(), (std::vector<Kept>{{BankSelect, 0, 0},
                                             {ProgramChange, 0, 0},
                                             {ProgramChange, 2, 4},
                                             {SystemReset, 0, Gm},
                                             {ProgramChange, 2, 4},
                                             {BankSelect, 3, 5},
                                             {BankSelect, 3, 6},
                                             {ProgramChange, 3, 0}}));
}

// With a default instrument set, a channel starts on that instrument and not on program 0. An
// explicit change to program 0 then alters the sound and must not be dropped as a repeat.
TEST_F(SongBuild, WithADefaultInstrumentTheFirstProgramChangeIsKept) {
  synth_->DefaultInstrument = reinterpret_cast<LoadedInstrument*>(synth_.get());  // only tested for null
  MidiTrack t;
  t.NoteOn(0, 0, 60, 100).ProgramChange(0, 0, 0).NoteOn(0, 0, 61, 100).EndOfTrack();
  Read(t);
  synth_->DefaultInstrument = nullptr;
  EXPECT_EQ(KeptEvents(), (std::vector<Kept>{{NoteOn, 0, 60}, {ProgramChange, 0, 0}, {NoteOn, 0, 61}}));
  // The first note plays the default instrument, which needs no mark.
  EXPECT_EQ(MarkedCount(), 1);
  EXPECT_TRUE(Marked(synth_->ToneBanks.bank0, 0));
}

// A note marks the entry its channel has selected at that moment. On a tone channel that is bank
// and program; on a drum channel the program picks the set and the key picks the entry. Three
// marks remain: tone8[5], bank0[5] in place of the absent bank 9, and drums16[38].
TEST_F(SongBuild, NotesMarkTheEntriesTheyWillSound) {
  BankEntry* tone8 = AddBank(synth_->ToneBanks, 8);
  BankEntry* drums16 = AddBank(synth_->DrumSets, 16);
  auto* loaded = reinterpret_cast<LoadedInstrument*>(synth_.get());
  synth_->ToneBanks.bank0[7].instrument = loaded;
  MutedChannelMask = ChannelBit(5);
  MidiTrack t;
  t.Controller(0, 0, 0, 8).ProgramChange(0, 0, 5).NoteOn(0, 0, 60, 100);  // bank 8 exists
  t.Controller(0, 1, 0, 9).ProgramChange(0, 1, 5).NoteOn(0, 1, 60, 100);  // bank 9 does not: bank 0
  t.ProgramChange(0, 2, 7).NoteOn(0, 2, 60, 100);                         // already loaded
  t.ProgramChange(0, 9, 16).NoteOn(0, 9, 38, 100);                        // drum set 16, note 38
  t.ProgramChange(0, 5, 20).NoteOn(0, 5, 60, 100);                        // muted
  t.EndOfTrack();
  Read(t);
  EXPECT_TRUE(Marked(tone8, 5));
  EXPECT_TRUE(Marked(synth_->ToneBanks.bank0, 5));
  // An entry that already has an instrument is neither marked nor replaced.
  EXPECT_EQ(synth_->ToneBanks.bank0[7].instrument, loaded);
  EXPECT_TRUE(Marked(drums16, 38));
  EXPECT_EQ(MarkedCount(), 3);
  synth_->ToneBanks.bank0[7].instrument = nullptr;

  // Without the marking flag nothing is touched.
  SetUp();
  Read(t, 2);
  // The fresh synthesizer has neither bank 8 nor drum set 16, so marks could land only in the two
  // built-in banks, which this count covers.
  EXPECT_EQ(MarkedCount(), 0);
}

// One channel turns from tone to drums and back within the song, so marks must follow the state at
// each note: key 36 in set 0, key 38 in set 40, then program 3 in tone bank 0.
TEST_F(SongBuild, XgBanksSwitchDrumChannels) {
  BankEntry* kit40 = AddBank(synth_->DrumSets, 40);
  MidiTrack t;
  t.SysEx(0, kXgOn);
  t.Controller(0, 1, 0, 127)
      .ProgramChange(0, 1, 0)
      .NoteOn(0, 1, 36, 100);                       // MIDI channel 2 becomes drums, set 0
  t.ProgramChange(0, 1, 41).NoteOn(0, 1, 38, 100);  // XG kit program 41 is drum set 40
  t.Controller(0, 1, 0, 0).ProgramChange(0, 1, 3).NoteOn(0, 1, 60, 100);  // and a tone channel again
  t.Controller(0, 9, 0, 0).Controller(0, 9, 0, 127);  // channel 10 keeps only the drum banks
  t.EndOfTrack();
  Read(t);
  EXPECT_TRUE(Marked(synth_->DrumSets.bank0, 36));
  EXPECT_TRUE(Marked(kit40, 38));
  EXPECT_TRUE(Marked(synth_->ToneBanks.bank0, 3));
  EXPECT_EQ(MarkedCount(), 3);
  // The mask shows what the channel's last bank select left: bank 0 has taken the drum bit away
  // again.
  EXPECT_FALSE(DrumChannelMask & ChannelBit(1));
  const std::vector<Kept> kept = KeptEvents();
  EXPECT_EQ(std::vector<Kept>(kept.end() - 1, kept.end()), (std::vector<Kept>{{BankSelect, 9, 127}}));
  // Program 0 is kept although channels start there, because a bank select came just before it.
  EXPECT_EQ(kept[2], (Kept{ProgramChange, 1, 0}));
}

// Under GM2, banks 120 and 121 switch between drums and tone. Tone bank 120 is installed to show
// that the number is not looked up as a tone bank: the first note marks key 38 of set 8 instead.
// Bank 121 is not installed, so the second note falls to tone bank 0.
TEST_F(SongBuild, Gm2BanksSwitchDrumChannels) {
  BankEntry* set8 = AddBank(synth_->DrumSets, 8);
  BankEntry* tone120 = AddBank(synth_->ToneBanks, 120);
  MidiTrack t;
  t.SysEx(0, kGm2On);
  t.Controller(0, 0, 0, 120).ProgramChange(0, 0, 8).NoteOn(0, 0, 38, 100);  // drums, set 8
  t.Controller(0, 0, 0, 121).ProgramChange(0, 0, 8).NoteOn(0, 0, 60, 100);  // tone again
  t.EndOfTrack();
  Read(t);
  EXPECT_TRUE(Marked(set8, 38));
  EXPECT_TRUE(Marked(synth_->ToneBanks.bank0, 8));
  for (int i = 0; i < 128; ++i) EXPECT_FALSE(Marked(tone120, i)) << i;
  EXPECT_FALSE(DrumChannelMask & ChannelBit(0));
}

// The return value says whether the switch used up the bank number, and the mask change is a
// separate effect. XG bank 64 returns 0 yet clears the channel's drum bit; GM2 bank 5 returns 1
// and leaves the mask at 0.
TEST(DrumChannelRules, SwitchesAndKitPrograms) {
  DrumChannelMask = 0;
  EXPECT_EQ(ApplyBankDrumSwitch(Xg, 3, 126), 1);
  EXPECT_TRUE(DrumChannelMask & ChannelBit(3));
  EXPECT_EQ(ApplyBankDrumSwitch(Xg, 3, 64), 0);
  EXPECT_FALSE(DrumChannelMask & ChannelBit(3));
  EXPECT_EQ(ApplyBankDrumSwitch(Gm2, 4, 5), 1);  // a GM2 bank is always used up
  EXPECT_EQ(DrumChannelMask, 0u);
  // In GS mode even bank 127 is no switch: it is not used up and the mask stays as it was.
  EXPECT_EQ(ApplyBankDrumSwitch(Gs, 4, 127), 0);
  EXPECT_EQ(DrumChannelMask, 0u);
  SetDrumChannel(kChannels - 1, 1);
  EXPECT_EQ(DrumChannelMask, ChannelBit(kChannels - 1));
  SetDrumChannel(kChannels, 1);  // past the build's channels: nothing
  EXPECT_EQ(DrumChannelMask, ChannelBit(kChannels - 1));
  // The mask is a global, so the default goes back before other tests run.
  DrumChannelMask = kDefaultDrumMask;

  // Pairs of a program and the drum set it should select. Some programs keep their number, such as
  // 48, while others are folded onto another set: 33 to 32, 57 to 1 and 82 to 40.
  const std::pair<int, int> xgKits[] = {{0, 0},  {32, 32}, {33, 32}, {34, 0}, {40, 40}, {41, 40}, {48, 48},
                                        {57, 1}, {81, 1},  {82, 40}, {84, 1}, {85, 40}, {86, 86}, {127, 127}};
  for (auto [program, set] : xgKits) EXPECT_EQ(MapDrumProgram(Xg, program), set) << program;
  EXPECT_EQ(MapDrumProgram(Gs, 41), 41);
}

// One song and whether reading it should make MIDI channel 16, index 15 here, a drum channel. The
// defaultDrums member is the value DefaultDrumsFlag gets before the song is read.
struct Channel16Case {
  const char* name;
  MidiTrack track;
  bool drums;
  bool defaultDrums = true;
};

// The base track qualifies by itself, and most cases add a single event to it, so a wrong result
// points at the rule which that event touches.
TEST_F(SongBuild, MidiChannel16PlaysDrumsWhenItLooksLikeIt) {
  auto drumTrack = [] {
    MidiTrack t;
    // Twelve notes on keys 35, 39 and so on up to 79; the next step, 83, is past the limit.
    for (int key = 35; key <= 81; key += 4) t.NoteOn(10, 15, key, 100).NoteOff(10, 15, key);
    return t;
  };
  // Gives program 25 a drum set of its own number, while program 26 has none.
  AddBank(synth_->DrumSets, 25);
  std::vector<Channel16Case> cases;
  cases.push_back({"drum keys only", drumTrack(), true});
  cases.push_back({"default drum channels changed by the user", drumTrack(), false, false});
  cases.push_back({"a key below the drum range", drumTrack().NoteOn(0, 15, 20, 100), false});
  cases.push_back({"a key above the drum range", drumTrack().NoteOn(0, 15, 109, 100), false});
  cases.push_back({"a GM reset", drumTrack().SysEx(0, kGmOn), true});
  cases.push_back({"a GS reset", drumTrack().SysEx(0, kGsReset), false});
  cases.push_back({"MIDI channel 11 in use", drumTrack().Controller(0, 10, 7, 100), false});
  cases.push_back({"MIDI channel 12 in use", drumTrack().NoteOn(0, 11, 60, 100), false});
  cases.push_back({"centre pan", drumTrack().Controller(0, 15, 10, 64), true});
  cases.push_back({"panned", drumTrack().Controller(0, 15, 10, 30), false});
  cases.push_back({"a bank select", drumTrack().Controller(0, 15, 0, 0), false});
  cases.push_back({"a program without a drum set", drumTrack().ProgramChange(0, 15, 26), false});
  // An existing drum set is not enough by itself. The next case adds a note on MIDI channel 10 to
  // the same track, and the answer turns to true.
  cases.push_back({"a program of a drum set", drumTrack().ProgramChange(0, 15, 25), false});
  cases.push_back({"a program of a drum set while channel 10 plays",
                   drumTrack().ProgramChange(0, 15, 25).NoteOn(0, 9, 36, 100), true});
  cases.push_back({"no notes", MidiTrack().Controller(0, 15, 7, 100), false});
  for (Channel16Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag has to be set before Read, because the decision is made while the song is read.
    DefaultDrumsFlag = c.defaultDrums;
    Read(c.track.EndOfTrack());
    EXPECT_EQ(bool(FileDrumMask & ChannelBit(15)), c.drums);
    // The decision may change bit 15 and no other channel's bit.
    EXPECT_EQ(FileDrumMask & ~ChannelBit(15), DefaultDrumMask);
    EXPECT_EQ(DrumChannelMask, FileDrumMask);
  }
}

// Without notes nothing is left unmatched, so the paired mask has every bit set: it means that no
// note lacks its release, not that the channel plays. The noted mask is the one that tells whether
// there were notes.
TEST_F(SongBuild, StatisticsOfASongWithoutNotes) {
  MidiTrack t;
  t.Controller(0, 0, 7, 100).ProgramChange(0, 1, 3).EndOfTrack();
  Read(t);
  for (const ChannelStatistics& c : info_.channels) EXPECT_EQ(c.level, 0);
  // The outer cast brings the complement back to the mask's type, should the operator have widened
  // a narrow type to int.
  EXPECT_EQ(PairedChannelMask, ChannelMask(~ChannelMask(0)));
  EXPECT_EQ(NotedChannelMask, 0u);
  EXPECT_EQ(info_.peakChannels, 0);
}

// The levels belong to one moment, the loudest of the song. Channels 0 and 1 sound together at
// tick 0 and set it. Channel 2 plays alone at tick 192, so its level stays 0, although its note
// count is still recorded.
TEST_F(SongBuild, StatisticsKeepTheLoudestMoment) {
  MidiTrack t;
  t.Controller(0, 0, 7, 127).Controller(0, 0, 11, 127).NoteOn(0, 0, 60, 127);  // centre: u = 1/127
  t.NoteOn(0, 1, 64, 100).Controller(0, 1, 10, 30);
  t.NoteOff(96, 0, 60).NoteOff(0, 1, 64);
  t.NoteOn(96, 2, 40, 20);  // later and quieter: not the loudest moment
  t.EndOfTrack();
  Read(t);
  EXPECT_EQ(info_.channels[0].level, 2109004);
  EXPECT_EQ(info_.channels[1].level, 1462580);
  EXPECT_EQ(info_.channels[2].level, 0);
  EXPECT_EQ(info_.peakChannels, 2);
  EXPECT_EQ(NotedChannelMask, ChannelMask(0b111));
  // Channel 2's note is never released.
  EXPECT_EQ(PairedChannelMask & 0b111, ChannelMask(0b011));
  EXPECT_EQ(info_.channels[2].peakNotes, 1);
}

// Deltas are relative, so 10 - pedalTick keeps the note-off at tick 10 in both rounds: 0 + 10 or 5
// + 5. With the pedal pressed at tick 5, note 60 still sounds when note 62 starts at tick 20,
// which makes a peak of 2.
TEST_F(SongBuild, NotesReleasedUnderThePedalCountTowardsThePeak) {
  for (uint32_t pedalTick : {0u, 5u}) {
    SCOPED_TRACE(pedalTick);
    MidiTrack t;
    t.NoteOn(0, 0, 60, 100)
        .Controller(pedalTick, 0, 64, 127)
        .NoteOff(10 - pedalTick, 0, 60)
        .NoteOn(10, 0, 62, 100);
    t.NoteOff(10, 0, 62).EndOfTrack();
    Read(t);
    // A pedal pressed at tick 0 counts as up, so the first note is forgotten by tick 20.
    EXPECT_EQ(info_.channels[0].peakNotes, pedalTick ? 2 : 1);
  }
}

// Channels 0 and 1 agree in program, key and pan. Channel 2 differs by its pan and channel 3 by
// its program, so the same key alone does not make a double.
TEST_F(SongBuild, DoubledChannelsAreCountedPerMoment) {
  MidiTrack t;
  for (int ch : {0, 1, 2}) t.ProgramChange(0, ch, 5);
  t.Controller(0, 2, 10, 20);
  t.NoteOn(0, 0, 60, 100)
      .NoteOn(0, 1, 60, 100)
      .NoteOn(0, 2, 60, 100)
      .NoteOn(0, 3, 60, 100);                      // 0 and 1 double each other
  t.NoteOn(96, 0, 62, 100).NoteOn(0, 1, 62, 100);  // the last moment is not closed
  t.EndOfTrack();
  Read(t);
  EXPECT_EQ(info_.peakChannels, 4);
  // The first moment adds its 4 channels here and 2 to the doubled total. The pair at tick 96
  // would raise both sums if its moment were counted.
  EXPECT_EQ(info_.momentTotal, 4);
  EXPECT_EQ(info_.doubledTotal, 2);
}

}  // namespace
