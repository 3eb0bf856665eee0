// On-demand loading of the instrument tables: sharing by name and options, the bank-0
// fallback, failures and their messages, abort and continue, release, the default
// instrument, and the whole freepats set through the example configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/instruments/instrument.h"
#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/patch_writer.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {

namespace fs = std::filesystem;

// Allocates with MemAlloc because the names stored in the engine are released with MemFree, as
// Mark itself does. The extra byte holds the closing zero.
char* HeapCopy(const char* text) {
  char* p = static_cast<char*>(MemAlloc(std::strlen(text) + 1));
  std::strcpy(p, text);
  return p;
}

// Names a patch in one entry (creating the bank) and marks the entry to be loaded.
BankEntry& Mark(BankSet& set, int bank, int k, const char* name, int amp = -1) {
  // Zeroed memory gives the 127 other entries a null name and no marker, so a load passes over
  // them.
  if (!set.banks[bank]) set.banks[bank] = static_cast<BankEntry*>(MemCalloc(128, sizeof(BankEntry)));
  BankEntry& e = set.banks[bank][k];
  if (e.patchName) MemFree(e.patchName);
  e.patchName = name ? HeapCopy(name) : nullptr;
  // -1 stands for an option that was not given; a drum marked this way has its note worked out
  // from the patch.
  e.note = e.pan = e.loopMode = e.envelopeMode = e.tailMode = -1;
  e.amp = amp;
  // The old value is overwritten, not released, so mark only entries that hold no loaded
  // instrument.
  e.instrument = INSTRUMENT_TO_LOAD;
  return e;
}

// The engine record is shared by the whole process, so the configuration is freed both before and
// after each test. Every test starts with two good patches, a.pat and b.pat, in a folder of its
// own that is on the search path, and with a capture that collects the messages shown.
class InstrumentBanks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("velmo_banks_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Engine.FreeConfiguration();
    AddSearchDirectories(dir_.c_str());
    // Some tests search this text for tags, which must not come from an earlier test.
    Engine.StatusText[0] = 0;
    WritePatch("a.pat", 261626);
    WritePatch("b.pat", 261626);
  }
  void TearDown() override {
    Engine.FreeConfiguration();
    // The abort flag is global too; left raised by a test that stopped early, it would cut short
    // the loads of the next one.
    InstrumentLoadAbort = 0;
    fs::remove_all(dir_);
  }
  // Writes a patch with a single sample. The root is in thousandths of a hertz: 261626 is 261.626
  // Hz, middle C. A failed ASSERT leaves only this helper, and the calling test runs on.
  void WritePatch(const char* name, uint32_t root) {
    TestPatchSample s;
    s.Values16(TestTone(1000, 8000));
    s.rootFrequency = root;
    TestPatch p;
    p.samples = {s};
    ASSERT_TRUE(p.Write((dir_ / name).string()));
  }

  BankSet& tones = Engine.State.ToneBanks;
  BankSet& drums = Engine.State.DrumSets;
  fs::path dir_;
  MessageCapture messages;
};

// Three entries in two banks name a.pat with equal options and must end up with one instrument
// holding three references. A different amp or a different file must give a separate one.
TEST_F(InstrumentBanks, SameNameAndOptionsShareOneInstrument) {
  Mark(tones, 0, 0, "a.pat");
  Mark(tones, 0, 1, "a.pat");
  Mark(tones, 3, 7, "a.pat");
  Mark(tones, 0, 2, "a.pat", 120);
  Mark(tones, 0, 3, "b.pat");
  EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 0) << messages.All();
  LoadedInstrument* shared = tones.bank0[0].instrument;
  ASSERT_TRUE(IsLoadedInstrument(shared));
  EXPECT_EQ(tones.bank0[1].instrument, shared);
  EXPECT_EQ(tones.banks[3][7].instrument, shared);
  EXPECT_EQ(shared->references, 3);
  EXPECT_NE(tones.bank0[2].instrument, shared);  // other amplification: loaded again
  // The amp is a percentage, so 120 arrives as a volume of 1.2.
  EXPECT_EQ(tones.bank0[2].instrument->samples[0].volume, 1.2);
  EXPECT_NE(tones.bank0[3].instrument, shared);
  EXPECT_TRUE(messages.texts.empty()) << messages.All();

  // Bank 3 gives back one of the three references; the two entries of bank 0 keep the instrument
  // alive.
  ReleaseBankInstruments(tones.banks[3]);
  EXPECT_EQ(tones.banks[3][7].instrument, nullptr);
  EXPECT_EQ(shared->references, 2);
  Engine.State.ReleaseAllInstruments();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(tones.bank0[k].instrument, nullptr);
}

TEST_F(InstrumentBanks, ProgramMissingFromAVariationBankPlaysBankZero) {
  // Taking the marker away leaves only the name, so this entry can be loaded only through the
  // fallback from bank 8.
  Mark(tones, 0, 5, "a.pat").instrument = nullptr;  // named, not needed yet
  Mark(tones, 8, 5, nullptr);
  Mark(tones, 8, 6, "b.pat");
  EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 0) << messages.All();
  EXPECT_TRUE(IsLoadedInstrument(tones.bank0[5].instrument));
  // The variation entry is cleared rather than pointed at the bank 0 instrument, so playing has to
  // fall back in the same way.
  EXPECT_EQ(tones.banks[8][5].instrument, nullptr);
  EXPECT_TRUE(IsLoadedInstrument(tones.banks[8][6].instrument));
  EXPECT_TRUE(messages.texts.empty()) << messages.All();
}

TEST_F(InstrumentBanks, FailuresAreReportedCountedAndCleared) {
  Mark(tones, 0, 5, nullptr);
  Mark(tones, 0, 3, "missing.pat");
  Mark(drums, 0, 35, nullptr);
  Mark(drums, 9, 36, nullptr);  // falls back to drum set 0, which has nothing either
  // The result counts entries that failed, not messages: four entries here, though five messages
  // are shown.
  EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 4);
  // Tones come before drums and programs in rising order, although program 5 was marked before 3.
  // A missing file is told twice, first by its name and then with the entry that wanted it.
  // Entries without a patch are told that they will be silent, and the one marked in drum set 9 is
  // reported under set 0, where the search ended.
  const std::vector<std::string> expected = {
      "音色 missing.pat がありません",
      "missing.pat (tone bank 0, program 3) 音色データは読み込みに失敗しました",
      "tone bank 0, program 5 に設定する音色がありません - この音色は聞こえません",
      "drum set 0, program 35 に設定する音色がありません - この音色は聞こえません",
      "drum set 0, program 36 に設定する音色がありません - この音色は聞こえません",
  };
  EXPECT_EQ(messages.texts, expected);
  // The status text carries a short tag for each kind of gap: Tn with the program for tones, Dr
  // with the note for drums.
  EXPECT_NE(std::strstr(Engine.StatusText, ":Tn5"), nullptr) << Engine.StatusText;
  EXPECT_NE(std::strstr(Engine.StatusText, ":Dr35"), nullptr) << Engine.StatusText;
  EXPECT_EQ(tones.bank0[3].instrument, nullptr);
  EXPECT_EQ(tones.bank0[5].instrument, nullptr);
  EXPECT_EQ(drums.bank0[36].instrument, nullptr);
}

TEST_F(InstrumentBanks, ManyEntriesNamingOneDamagedArchiveMemberAreToldAFewTimesThenCounted) {
  // It begins as a patch, so that only unpacking it whole finds the damage.
  const std::string start("GF1PATCH110\0ID#000002", 22);
  // The declared checksum of 1 does not match the data, which gives error 23 once the member is
  // unpacked. The length 22 passed for the start of the data counts the zero in its middle and the
  // closing one; without it the string would end after 11 characters.
  ASSERT_TRUE(WriteZip((dir_ / ".patFiles.zip").string(),
                       {{.name = "x.pat", .data = start + std::string(3000, 'p'), .declaredCrc = 1}}));
  // Amps 100 to 105 all differ, so the entries cannot share an instrument and each one makes its
  // own attempt.
  for (int k = 0; k < 6; ++k) Mark(tones, 0, k, "x.pat", 100 + k);
  EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 6);
  const std::string fault = (dir_ / ".patFiles.zip").string() + ": x.pat ファイルオープンエラー : 23";
  int faults = 0, failures = 0;
  for (const std::string& text : messages.texts) {
    // Each comparison adds 0 or 1 to its count.
    faults += text == fault;
    failures += text.find("音色データは読み込みに失敗しました") != std::string::npos;
  }
  // Of six equal faults three are shown in full, and the other three are folded into one line
  // saying the same message came 3 more times.
  EXPECT_EQ(faults, 3) << messages.All();
  EXPECT_EQ(failures, 6) << "each entry is still told once";
  EXPECT_NE(std::find(messages.texts.begin(), messages.texts.end(), fault + " (同じメッセージがさらに 3 回)"),
            messages.texts.end())
      << messages.All();
}

// Raises the abort flag when the first message arrives, as a stopping thread would
// while the loader is busy.
class AbortOnMessage : public MessageCapture {
 public:
  // The message is recorded first, so the one that triggers the abort is still captured.
  void ShowBox(void* owner, const char* caption, const char* text) override {
    MessageCapture::ShowBox(owner, caption, text);
    InstrumentLoadAbort = 1;
  }
};

// Loading a.pat shows nothing; missing.pat shows a message, which raises the flag. That entry is
// finished and cleared, while b.pat and the drum after it keep their markers for the next load.
TEST_F(InstrumentBanks, AbortLeavesLaterEntriesMarkedAndTheNextLoadContinues) {
  AbortOnMessage abort;
  Mark(tones, 0, 0, "a.pat");
  Mark(tones, 0, 1, "missing.pat");
  Mark(tones, 0, 2, "b.pat");
  Mark(drums, 0, 36, "a.pat");
  Engine.State.LoadMarkedInstruments();
  EXPECT_TRUE(IsLoadedInstrument(tones.bank0[0].instrument));
  EXPECT_EQ(tones.bank0[1].instrument, nullptr);
  EXPECT_EQ(tones.bank0[2].instrument, INSTRUMENT_TO_LOAD);
  EXPECT_EQ(drums.bank0[36].instrument, INSTRUMENT_TO_LOAD);

  // The flag must be lowered before going on. The second load sees only entries still marked, so
  // the earlier failure, now null, is not counted again and the result is 0.
  InstrumentLoadAbort = 0;
  EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 0);
  EXPECT_TRUE(IsLoadedInstrument(tones.bank0[2].instrument));
  EXPECT_TRUE(IsLoadedInstrument(drums.bank0[36].instrument));

  // Releasing gives up markers too.
  Mark(tones, 0, 9, "b.pat");
  // Entry 9 holds just a marker and drum 36 a loaded instrument; both must end as null.
  Engine.State.ReleaseAllInstruments();
  EXPECT_EQ(tones.bank0[9].instrument, nullptr);
  EXPECT_EQ(drums.bank0[36].instrument, nullptr);
}

// The note a drum plays at is part of what must agree for sharing. c.pat follows the key, so keys
// 36 and 38 need two instruments; d.pat plays at 62 on both of its keys, so one instrument with
// two references is enough.
TEST_F(InstrumentBanks, DrumsWithoutANoteShareOnlyWhenTheirDetectedNotesAgree) {
  WritePatch("c.pat", 261626);  // middle C: notes 27 to 59 of a set play at their key
  WritePatch("d.pat", 293665);  // note 62: every note plays at 62
  Mark(drums, 0, 36, "c.pat");
  Mark(drums, 0, 38, "c.pat");
  Mark(drums, 0, 40, "d.pat");
  Mark(drums, 0, 42, "d.pat");
  EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 0) << messages.All();
  LoadedInstrument* c36 = drums.bank0[36].instrument;
  LoadedInstrument* c38 = drums.bank0[38].instrument;
  ASSERT_TRUE(IsLoadedInstrument(c36) && IsLoadedInstrument(c38));
  EXPECT_NE(c36, c38);
  EXPECT_EQ(c36->samples[0].note, 36);
  EXPECT_EQ(c38->samples[0].note, 38);
  EXPECT_EQ(drums.bank0[40].instrument, drums.bank0[42].instrument);
  EXPECT_EQ(drums.bank0[40].instrument->samples[0].note, 62);
  EXPECT_EQ(drums.bank0[40].instrument->references, 2);
}

TEST_F(InstrumentBanks, DefaultInstrumentIsKeptUntilAReplacementLoads) {
  Engine.State.DefaultName = HeapCopy("a.pat");
  LoadedInstrument* first = Engine.State.LoadDefaultInstrument();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Engine.State.DefaultInstrument, first);
  // The name is a heap string held by the engine state, so the old one is freed before it is
  // replaced.
  MemFree(Engine.State.DefaultName);
  Engine.State.DefaultName = HeapCopy("missing.pat");
  // The failed load returns null, yet the instrument already in place stays until it is released
  // explicitly.
  EXPECT_EQ(Engine.State.LoadDefaultInstrument(), nullptr);
  EXPECT_EQ(Engine.State.DefaultInstrument, first);
  Engine.State.ReleaseDefaultInstrument();
  EXPECT_EQ(Engine.State.DefaultInstrument, nullptr);
}

TEST_F(InstrumentBanks, DeleteBankDropsOnlyItsOwnReferences) {
  Mark(tones, 0, 0, "a.pat");
  Mark(tones, 7, 1, "a.pat");
  Mark(tones, 7, 2, "b.pat");
  ASSERT_EQ(Engine.State.LoadMarkedInstruments(), 0) << messages.All();
  // Kept to watch the count from outside the banks. It may be read only while bank 0 still holds
  // its reference, so not after DeleteBank(0).
  LoadedInstrument* shared = tones.bank0[0].instrument;
  ASSERT_EQ(tones.banks[7][1].instrument, shared);
  ASSERT_EQ(shared->references, 2);

  // The shared instrument stays loaded for bank 0; bank 7 is gone.
  tones.DeleteBank(7);
  EXPECT_EQ(tones.banks[7], nullptr);
  EXPECT_EQ(shared->references, 1);
  EXPECT_EQ(tones.bank0[0].instrument, shared);

  // Bank 0 keeps its storage and only loses its names and instruments.
  tones.DeleteBank(0);
  // The pointer for bank 0 leads to an array inside the set itself, so it must never become null.
  EXPECT_EQ(tones.banks[0], tones.bank0);
  EXPECT_EQ(tones.bank0[0].patchName, nullptr);
  EXPECT_EQ(tones.bank0[0].instrument, nullptr);
  tones.DeleteBank(7);  // a missing bank and numbers out of range change nothing
  // Valid bank numbers run from 0 to 127; -1 and 128 lie just outside on either side.
  tones.DeleteBank(-1);
  tones.DeleteBank(128);
}

TEST_F(InstrumentBanks, SetPatchNameOwnsItsCopy) {
  BankEntry e{};
  // An array that can be written to, so changing it afterwards shows whether the entry kept a copy
  // or the caller's pointer.
  char name[] = "piano.pat";
  ASSERT_TRUE(e.SetPatchName(name));
  name[0] = 'x';
  EXPECT_STREQ(e.patchName, "piano.pat");
  ASSERT_TRUE(e.SetPatchName(e.patchName));  // its own name, freed only after the copy
  EXPECT_STREQ(e.patchName, "piano.pat");
  // An empty name and a null one both remove the name. Ending this way also gives up the copy, as
  // this entry belongs to no bank that would free it.
  ASSERT_TRUE(e.SetPatchName(""));
  EXPECT_EQ(e.patchName, nullptr);
  ASSERT_TRUE(e.SetPatchName(nullptr));
  EXPECT_EQ(e.patchName, nullptr);
}

// The storage of bank 12 goes, while bank 0 lives inside the set and is only emptied.
TEST_F(InstrumentBanks, FreeBanksLeavesAnEmptyBankZero) {
  Mark(tones, 0, 1, "a.pat");
  Mark(tones, 12, 1, "a.pat");
  Engine.State.LoadMarkedInstruments();
  tones.FreeBanks();
  EXPECT_EQ(tones.banks[0], tones.bank0);
  EXPECT_EQ(tones.banks[12], nullptr);
  EXPECT_EQ(tones.bank0[1].patchName, nullptr);
  EXPECT_EQ(tones.bank0[1].instrument, nullptr);
}

TEST_F(InstrumentBanks, EveryFreepatsPatchLoadsThroughTheExampleConfiguration) {
  if (!fs::is_directory(VELMO_FREEPATS_DIR)) GTEST_SKIP() << "freepats not installed";
  // The file is parsed as a top-level one, not as an include of another.
  Engine.IncludeDepth = 0;
  ASSERT_EQ(Engine.ParseConfigFile(VELMO_SOURCE_DIR "/examples/Sonvel.cfg"), 0) << messages.All();
  // Every General MIDI program and drum note has a patch, so no ordinary song goes silent.
  for (int k = 0; k < 128; ++k) EXPECT_NE(tones.bank0[k].patchName, nullptr) << "program " << k;
  // Notes 35 to 81 are the General MIDI percussion keys.
  for (int k = 35; k <= 81; ++k) EXPECT_NE(drums.bank0[k].patchName, nullptr) << "drum note " << k;

  std::set<std::string> named, installed;
  // Marks every named entry of both sets, not just what one song needs, and collects the names on
  // the way. Banks that were never created are null and skipped.
  for (BankSet* set : {&tones, &drums})
    for (BankEntry* bank : set->banks)
      if (bank)
        for (int k = 0; k < 128; ++k)
          if (bank[k].patchName) bank[k].instrument = INSTRUMENT_TO_LOAD, named.insert(bank[k].patchName);
  // Paths are taken relative to the patch folder, the form in which the configuration names them.
  for (const auto& entry : fs::recursive_directory_iterator(VELMO_FREEPATS_DIR))
    if (entry.path().extension() == ".pat")
      installed.insert(fs::relative(entry.path(), VELMO_FREEPATS_DIR).string());
  // The reader lowers the case of its lines; the patch search finds the file whatever its case.
  std::set<std::string> installedLower;
  // Works on a copy, since the elements of a set cannot be changed. The cast matters because
  // tolower is undefined for negative char values.
  for (std::string name : installed) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    installedLower.insert(name);
  }
  // Comparing whole sets catches both a patch that is installed but unused and a name without a
  // file.
  EXPECT_EQ(named, installedLower) << "every patch of the set is used, and only those";

  EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 0);
  EXPECT_TRUE(messages.texts.empty()) << messages.All();
  for (BankSet* set : {&tones, &drums})
    for (BankEntry* bank : set->banks)
      if (bank)
        for (int k = 0; k < 128; ++k)
          if (bank[k].patchName) {
            // Checked for each entry, so a failure names the patch concerned.
            EXPECT_TRUE(IsLoadedInstrument(bank[k].instrument)) << bank[k].patchName;
          }
  // The configuration must also name a default instrument, and that one has to load as well.
  ASSERT_NE(Engine.State.DefaultName, nullptr);
  EXPECT_NE(Engine.State.LoadDefaultInstrument(), nullptr);
}

// The songs a new user is likely to try first find every instrument they ask for.
TEST_F(InstrumentBanks, NoOpenmsxSongMissesAnInstrumentOfTheExampleConfiguration) {
  if (!fs::is_directory(VELMO_FREEPATS_DIR) || !fs::is_directory(VELMO_OPENMSX_DIR))
    GTEST_SKIP() << "freepats or openmsx not installed";
  Engine.IncludeDepth = 0;
  ASSERT_EQ(Engine.ParseConfigFile(VELMO_SOURCE_DIR "/examples/Sonvel.cfg"), 0) << messages.All();
  // Counted so that an empty or wrong folder cannot pass without testing a song.
  int songs = 0;
  for (const auto& entry : fs::directory_iterator(VELMO_OPENMSX_DIR)) {
    if (entry.path().extension() != ".mid") continue;
    ++songs;
    SCOPED_TRACE(entry.path().filename().string());
    MidiFileInfo info{};
    info.rate = 48000;
    info.synthState = &Engine.State;
    // Reading with this flag marks the bank entries the song uses in the given synth state; the
    // load below then works on those marks.
    ASSERT_EQ(LoadMidiFile(entry.path().c_str(), &info, kReadFlagMarkInstruments), 1);
    // The caller owns the event list; only the marks are needed here.
    MemFree(info.events);
    // Nothing is released between songs, so the banks fill up as the loop runs.
    EXPECT_EQ(Engine.State.LoadMarkedInstruments(), 0);
    EXPECT_TRUE(messages.texts.empty()) << messages.All();
    // Cleared so that a message from one song is not blamed on the next.
    messages.texts.clear();
  }
  EXPECT_GE(songs, 20);
}

}  // namespace
