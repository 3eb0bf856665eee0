// The configuration writer against the engine's own reader: whatever the reader filled,
// the written text reads back into the same tables, default and folders.
#include "programs/ondrel/config_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/files/mapped_file.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {

// Every field of both sets, names by content; the default; the folders.
struct Snapshot {
  // Holds set kind, bank, program, name, note, amp, pan, loop mode, envelope mode and tail mode,
  // in that order; the defaulted comparison relies on the order in which Take() fills it.
  std::vector<std::tuple<int, int, int, std::string, int, int, int, int, int, int>> entries;
  // Banks are listed apart from their entries, so a bank that exists without a written entry still
  // counts in the comparison.
  std::vector<std::pair<int, int>> banks;
  std::string defaultName;
  std::vector<std::string> dirs;
  bool operator==(const Snapshot&) const = default;
};

// Walks both sets in a fixed order, so two equal configurations give equal vectors. Names are
// copied into strings, which keeps a snapshot usable after the engine's tables have been freed and
// parsed anew.
Snapshot Take() {
  Snapshot s;
  const SynthState& st = Engine.State;
  for (const BankSet* set : {&st.ToneBanks, &st.DrumSets})
    for (int b = 0; b < 128; ++b) {
      const BankEntry* bank = set->banks[b];
      if (!bank) continue;
      s.banks.emplace_back(set->kind, b);
      for (int p = 0; p < 128; ++p) {
        const BankEntry& e = bank[p];
        // An entry without a name is still recorded, as "(none)", when its note, amp or pan is not
        // zero, for example -1.
        if (!e.patchName && e.note == 0 && e.amp == 0 && e.pan == 0) continue;  // never written
        s.entries.emplace_back(set->kind, b, p, e.patchName ? e.patchName : "(none)", e.note, e.amp, e.pan,
                               e.loopMode, e.envelopeMode, e.tailMode);
      }
    }
  if (st.DefaultName) s.defaultName = st.DefaultName;
  for (int i = 0; i < st.ConfigDirectoryCount; ++i) s.dirs.push_back(st.ConfigDirectories[i]);
  return s;
}

// Binary mode keeps the CR LF pairs as they are on disk. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ConfigWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    SetBaseFolder(dir.path().c_str());
  }
  void TearDown() override {
    Reset();
    SetBaseFolder("");
  }
  // The engine is one object shared by the tests, so its tables and include depth are put back
  // before and after each test and ahead of each Load().
  static void Reset() {
    Engine.FreeConfiguration();
    Engine.IncludeDepth = 0;
  }
  // Parses a file from scratch, as the studio loads one.
  int Load(const std::string& path) {
    Reset();
    return Engine.ParseConfigFile(path.c_str());
  }
  // Writes what is loaded, reads it back and gives the written text.
  std::string RoundTrip(const std::string& name) {
    // The text has to be built before Load(), because Load() first frees the very tables it is
    // built from. Afterwards the engine holds what was read back, and callers compare that with
    // Take().
    const std::string text = BuildConfigurationText(Engine);
    const std::string path = dir.Write(name, text);
    EXPECT_EQ(Load(path), 0) << shown.All();
    return text;
  }
  ScratchFolder dir;
  MessageCapture shown;
};

constexpr char kHeader[] = "#\r\n# Ondrel コンフィグレーションファイル\r\n#\r\n\r\n";

// With nothing loaded the writer still names tone bank 0 and drum set 0, each followed by a blank
// line.
TEST_F(ConfigWriter, EmptyConfigurationIsBankZeroAndDrumSetZero) {
  EXPECT_EQ(BuildConfigurationText(Engine), std::string(kHeader) + "bank 0\r\n\r\ndrumset 0\r\n\r\n");
}

TEST_F(ConfigWriter, EveryFieldReadsBackEqual) {
  struct Case {
    const char* line;     // a program line of the file that is read
    const char* written;  // how the writer gives it back
  };
  // Zero is a given value and is written out, as in amp=0 and note=0, while a field that was not
  // given leaves no option. The words left, center and right come back as the numbers 0, 64 and
  // 127. Names holding a blank or a tab keep their quotes.
  const Case cases[] = {
      {"0 plain.pat", "\t0 plain.pat\r\n"},
      {"1 auto.pat amp=0", "\t1 auto.pat amp=0\r\n"},
      {"2 loud.pat amp=500", "\t2 loud.pat amp=500\r\n"},
      {"3 \"with blank.pat\" note=60", "\t3 \"with blank.pat\" note=60\r\n"},
      {"4 \"with\ttab.pat\"", "\t4 \"with\ttab.pat\"\r\n"},
      {"5 l.pat pan=left", "\t5 l.pat pan=0\r\n"},
      {"6 c.pat pan=center", "\t6 c.pat pan=64\r\n"},
      {"7 r.pat pan=right", "\t7 r.pat pan=127\r\n"},
      {"8 n.pat pan=32", "\t8 n.pat pan=32\r\n"},
      {"9 k.pat keep=env keep=loop", "\t9 k.pat keep=env keep=loop\r\n"},
      {"10 s.pat strip=env strip=loop strip=tail", "\t10 s.pat strip=env strip=loop strip=tail\r\n"},
      {"11 all.pat amp=7 note=0 pan=127 keep=env strip=loop strip=tail",
       "\t11 all.pat amp=7 note=0 pan=127 keep=env strip=loop strip=tail\r\n"},
      {"12 \"unclosed", "\t12 \"unclosed\r\n"},
  };
  // The reader lowers the capitals of every line, so the folders have none.
  const std::string base = "/tmp/ondrel_writer_" + std::to_string(getpid());
  // The process id in the base keeps parallel runs apart, and the blank in the second folder
  // forces the writer to quote it.
  const std::string one = base + "/one", two = base + "/two words";
  std::filesystem::create_directories(one);
  std::filesystem::create_directories(two);
  dir.MakeFolder("a");
  dir.MakeFolder("b");
  // One dir line carries three folders. The reader keeps "a;b" as a single entry, and the writer
  // gives each of the three a dir line of its own.
  std::string file = "dir " + one + " \"" + two + "\" a;b\ndefault \"my default.pat\"\nbank 0\n";
  for (const Case& c : cases) file += std::string(c.line) + "\n";
  // Banks are given out of order, 9 before 3 and drum set 127 before 0, and two of them stay
  // empty. The expected text further down has them sorted, with the empty ones as bare headings.
  file += "bank 9\nbank 3\n4 three.pat\ndrumset 127\n35 kick.pat note=36\ndrumset 0\n";
  ASSERT_EQ(Load(dir.Write("in.cfg", file)), 0) << shown.All();
  const Snapshot before = Take();
  ASSERT_EQ(before.dirs, (std::vector<std::string>{one, two, "a;b"}));

  const std::string text = RoundTrip("out.cfg");
  // RoundTrip() has left the reloaded configuration in the engine, so this compares the second
  // parse with the first.
  EXPECT_EQ(Take(), before);
  EXPECT_TRUE(shown.texts.empty()) << shown.All();
  for (const Case& c : cases) EXPECT_NE(text.find(c.written), std::string::npos) << c.written;
  // Folders and default first, tone banks in order (also an empty one), then drum sets.
  const std::string expected = std::string(kHeader) + "dir " + one + "\r\ndir \"" + two +
                               "\"\r\ndir a;b\r\ndefault \"my default.pat\"\r\n\r\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  const size_t bank3 =
      text.find("bank 3\r\n\t4 three.pat\r\n\r\nbank 9\r\n\r\ndrumset 0\r\n\r\ndrumset 127\r\n");
  EXPECT_NE(bank3, std::string::npos) << text;
  EXPECT_EQ(text.find('\n') - 1, text.find("\r\n"));  // every line ends with CR LF
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    EXPECT_EQ(text[at - 1], '\r') << at;
  // These folders lie outside the scratch folder, so they are removed by hand.
  std::filesystem::remove_all(base);
}

TEST_F(ConfigWriter, NamesAreWrittenByteForByte) {
  // A name chosen in a file dialog keeps its capitals and multibyte bytes; the reader
  // lowers the ASCII capitals only.
  ASSERT_EQ(Load(dir.Write("in.cfg", "bank 0\n")), 0);
  BankEntry& e = Engine.State.ToneBanks.bank0[0];
  // The name is set directly, because going through the reader would lower its capitals. The
  // second byte of the pair 0x83 0x5C has the code of an ASCII backslash, so the writer must pass
  // it through untouched.
  ASSERT_TRUE(e.SetPatchName("/Pat/\x83\x5C\x83\x74\x83\x67 Piano.PAT"));
  // With -1 in each of these fields the writer adds no option, and the expected line holds the
  // quoted name alone.
  e.note = e.amp = e.pan = e.loopMode = e.envelopeMode = e.tailMode = -1;
  const std::string text = BuildConfigurationText(Engine);
  EXPECT_NE(text.find("\t0 \"/Pat/\x83\x5C\x83\x74\x83\x67 Piano.PAT\"\r\n"), std::string::npos);
  RoundTrip("out.cfg");
  EXPECT_STREQ(Engine.State.ToneBanks.bank0[0].patchName, "/pat/\x83\x5C\x83\x74\x83\x67 piano.pat");
}

TEST_F(ConfigWriter, ShippedConfigurationsLoadSaveAndReloadEqual) {
  for (const std::string& source : {std::string(VELMO_SOURCE_DIR "/examples/Sonvel.cfg"),
                                    std::string(VELMO_SOURCE_DIR "/fuzz/corpus/config_file/options.cfg")}) {
    SCOPED_TRACE(source);
    ASSERT_EQ(Load(source), 0) << shown.All();
    const Snapshot before = Take();
    const std::string first = RoundTrip("first.cfg");
    EXPECT_EQ(Take(), before);
    // This text is built from the tables that first.cfg was read into, so equal texts show that
    // writing has settled after one pass.
    const std::string second = RoundTrip("second.cfg");
    EXPECT_EQ(first, second);
    EXPECT_EQ(ReadFile(dir / "first.cfg"), ReadFile(dir / "second.cfg"));
    // The folders make the patches findable again.
    EXPECT_FALSE(before.dirs.empty());
  }
}

// The folder and bank from the sourced file land in the same tables as those of the outer file, so
// the written text needs no source line to read back equal.
TEST_F(ConfigWriter, SourcedFilesAreWrittenFlat) {
  dir.MakeFolder("inner");
  dir.Write("inner.cfg", "dir inner\nbank 2\n1 inner.pat\n");
  ASSERT_EQ(Load(dir.Write("outer.cfg", "bank 0\n0 outer.pat\nsource inner.cfg\n")), 0) << shown.All();
  const Snapshot before = Take();
  const std::string text = RoundTrip("flat.cfg");
  EXPECT_EQ(text.find("source"), std::string::npos);
  EXPECT_EQ(Take(), before);
}

// A null result means the name can be written. Blanks and tabs pass because quoting covers them; a
// double quote, CR or LF would end the name or its line early.
TEST(PatchNames, WhatTheReaderCannotReadBackIsRefused) {
  EXPECT_EQ(UnwritablePatchName("a b\tc.pat"), nullptr);
  EXPECT_NE(UnwritablePatchName("a\"b.pat"), nullptr);
  EXPECT_NE(UnwritablePatchName("a\rb.pat"), nullptr);
  EXPECT_NE(UnwritablePatchName("a\nb.pat"), nullptr);
  EXPECT_EQ(QuoteConfigToken("x\x1ay"), "\"x\x1ay\"");
  EXPECT_EQ(QuoteConfigToken("plain"), "plain");
}

}  // namespace
