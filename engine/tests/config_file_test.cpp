/*
 * Writes small configuration files into a scratch folder, parses them with the global engine and
 * checks the bank tables, the folder list, the return codes and the exact messages shown. Parse
 * results are 0 for success, -2 for a line that is refused, and -1 for a missing name, a sourcing
 * loop or an exhausted read budget. The engine keeps its tables and its include depth between
 * parses, so a test that parses again after a failure first frees the configuration or resets the
 * depth. The last tests cover the number and copy helpers and the shipped example configuration.
 */
#include "engine/instruments/config_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {

// Points relative file names at a scratch folder and clears the engine on both sides of each test,
// since Engine is global and a failed parse leaves IncludeDepth raised for whoever comes next.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine.FreeConfiguration();
    SetBaseFolder(dir.path().c_str());
    Engine.IncludeDepth = 0;
  }
  void TearDown() override {
    Engine.FreeConfiguration();
    SetBaseFolder("");
    Engine.IncludeDepth = 0;
  }
  // Does not reset the include depth or the tables, so a second call adds to what the first one
  // left.
  int Parse(const std::string& text, const char* name = "t.cfg") {
    dir.Write(name, text);
    return Engine.ParseConfigFile(name);
  }
  // The bank has to exist already. Bank 0 is present even after the configuration is freed, while
  // others are null until a line creates them.
  static BankEntry& Tone(int bank, int program) { return Engine.State.ToneBanks.banks[bank][program]; }
  static BankEntry& Drum(int set, int note) { return Engine.State.DrumSets.banks[set][note]; }

  ScratchFolder dir;
};

TEST_F(ConfigTest, ProgramLinesStoreLowercasedNamesAndOptions) {
  // The second program line is split at a tab, a carriage return and a 0x1A byte, which all count
  // as blanks between words. The third has a quote that never closes, so the quote stays part of
  // the name, the word ends at the blank and amp=3 is still read as an option.
  ASSERT_EQ(Parse("bank 0\n"
                  "0 \"Grand Piano.pat\" amp=120\n"
                  "1\tBright.PAT\rnote=60\x1apan=left keep=env strip=loop\n"
                  "2 \"unclosed amp=3\n"
                  "3 p.pat pan=right strip=tail keep=loop strip=env\n"
                  "4 p.pat pan=center amp=0\n"
                  "5 p.pat pan=99\n"
                  "drumset 0\n"
                  "35 Kick.pat note=36\n"),
            0);
  // -1 means the line did not give the option. For the three modes keep stores 0 and strip stores
  // 1, and pan words become numbers: left 0, center 64, right 127.
  struct Expect {
    BankEntry& entry;
    const char* name;
    int note, amp, pan, loopMode, envelopeMode, tailMode;
  } expects[] = {
      {Tone(0, 0), "grand piano.pat", -1, 120, -1, -1, -1, -1},
      {Tone(0, 1), "bright.pat", 60, -1, 0, 1, 0, -1},
      {Tone(0, 2), "\"unclosed", -1, 3, -1, -1, -1, -1},
      {Tone(0, 3), "p.pat", -1, -1, 127, 0, 1, 1},
      {Tone(0, 4), "p.pat", -1, 0, 64, -1, -1, -1},
      {Tone(0, 5), "p.pat", -1, -1, 99, -1, -1, -1},
      {Drum(0, 35), "kick.pat", 36, -1, -1, -1, -1, -1},
  };
  for (const Expect& e : expects) {
    ASSERT_NE(e.entry.patchName, nullptr) << e.name;
    EXPECT_STREQ(e.entry.patchName, e.name);
    EXPECT_EQ(e.entry.note, e.note) << e.name;
    EXPECT_EQ(e.entry.amp, e.amp) << e.name;
    EXPECT_EQ(e.entry.pan, e.pan) << e.name;
    EXPECT_EQ(e.entry.loopMode, e.loopMode) << e.name;
    EXPECT_EQ(e.entry.envelopeMode, e.envelopeMode) << e.name;
    EXPECT_EQ(e.entry.tailMode, e.tailMode) << e.name;
  }
  EXPECT_EQ(Tone(0, 6).patchName, nullptr);
  EXPECT_EQ(Engine.IncludeDepth, 0);
}

TEST_F(ConfigTest, CommentsBomAndLinesUpToTheLimit) {
  // A comment may hold any number of words; a byte-order mark before line 1 is skipped.
  std::string text =
      "\xEF\xBB\xBF# a comment w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11\n\n   \t\nbank 0\n#1 not.pat\n"
      "7 p.pat amp=1 amp=2 amp=3 amp=4 amp=5 amp=6 amp=7 amp=8\n";
  // Exactly 1023 bytes before the CR LF is still a line.
  const std::string longest = "9 rest.pat amp=5" + std::string(1023 - 16, ' ');
  text += longest + "\r\n";
  ASSERT_EQ(Parse(text), 0);
  EXPECT_EQ(Tone(0, 1).patchName, nullptr);
  // Number, name and eight options make ten words, which is the most a line may have, and the last
  // of several equal options wins.
  EXPECT_EQ(Tone(0, 7).amp, 8);
  ASSERT_NE(Tone(0, 9).patchName, nullptr);
  EXPECT_STREQ(Tone(0, 9).patchName, "rest.pat");
  Engine.FreeConfiguration();
  Engine.IncludeDepth = 0;
  // The literal is split after the mark because the b of "bank" is a hex digit and would otherwise
  // be read as part of the \xBF escape.
  EXPECT_EQ(Parse("\xEF\xBB\xBF"
                  "bank 0\n0 bom.pat\n"),
            0)
      << "a mark before a directive";
  ASSERT_NE(Tone(0, 0).patchName, nullptr);
}

// Each line is refused whole with its number: nothing of it, and above all no tail of a
// long line, runs as a command.
TEST_F(ConfigTest, LinesThatAreRefusedWhole) {
  // Holds a command with a visible effect: if any part of a refused line ran as "source evil.cfg",
  // bank 5 would exist.
  dir.Write("evil.cfg", "bank 5\n");
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"#" + std::string(1100, 'x') + " source evil.cfg", "t.cfg: 2 行: 行が長すぎます (1023 バイトまで)"},
      {"#" + std::string(1022, 'x') + "source evil.cfg", "t.cfg: 2 行: 行が長すぎます (1023 バイトまで)"},
      {"1 p.pat amp=1 amp=2 amp=3 amp=4 amp=5 amp=6 amp=7 amp=8 source", "t.cfg: 2 行: 文法エラーです"},
      {"dir a b c d e f g h i j", "t.cfg: 2 行: 文法エラーです"},
      {"1 p.pat amp=", "t.cfg: 2 行: amp は 0 - 500 です"},
      {"1 p.pat note=", "t.cfg: 2 行: note は 0 - 127 です"},
      {"1 p.pat pan=", "t.cfg: 2 行: pan は left, right, center, 0 - 127 です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    Engine.FreeConfiguration();
    Engine.IncludeDepth = 0;
    MessageCapture shown;
    EXPECT_EQ(Parse("bank 0\n" + c.line + "\n2 after.pat\n"), -2);
    EXPECT_EQ(shown.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(Engine.State.ToneBanks.banks[5], nullptr) << "evil.cfg was read";
    EXPECT_EQ(Tone(0, 2).patchName, nullptr) << "the parse went on";
  }
}

TEST_F(ConfigTest, BanksAreCreatedOnceAndProgramLinesStartAfresh) {
  // Program 1 of bank 5 is given twice. The second line replaces the whole entry, so the earlier
  // amp=50 and note=10 go back to -1 instead of being inherited.
  ASSERT_EQ(Parse("bank 5\n1 a.pat amp=50 note=10\nbank 0\n1 z.pat\nbank 5\n2 b.pat\n1 c.pat\n"), 0);
  BankEntry* bank5 = Engine.State.ToneBanks.banks[5];
  ASSERT_NE(bank5, nullptr);
  EXPECT_STREQ(bank5[2].patchName, "b.pat");
  EXPECT_STREQ(bank5[1].patchName, "c.pat");
  EXPECT_EQ(bank5[1].amp, -1);
  EXPECT_EQ(bank5[1].note, -1);
  EXPECT_EQ(Engine.State.ToneBanks.banks[0], Engine.State.ToneBanks.bank0);
  EXPECT_STREQ(Tone(0, 1).patchName, "z.pat");

  Engine.FreeConfiguration();
  EXPECT_EQ(Engine.State.ToneBanks.banks[5], nullptr);
  // Bank 0 uses the array inside the bank set, so freeing clears its entries but leaves the
  // pointer in place, while other banks go back to null.
  EXPECT_EQ(Engine.State.ToneBanks.banks[0], Engine.State.ToneBanks.bank0);
  EXPECT_EQ(Tone(0, 1).patchName, nullptr);
}

TEST_F(ConfigTest, ErrorsStopTheFileWithTablesFilledUpToTheFailingLine) {
  struct Case {
    const char* line;     // the third line, behind "bank 0" and "0 first.pat"
    const char* message;  // behind "t.cfg: 3 行: "
  } cases[] = {
      {"dir", "ディレクトリ名がありません"},
      {"source", "ファイル名がありません"},
      {"default", "一つの音色名が必要です"},
      {"default a.pat b.pat", "一つの音色名が必要です"},
      {"drumset", "drumset 番号がありません"},
      {"drumset 128", "drumset 番号は 0 - 127 です"},
      {"drumset x", "drumset 番号は 0 - 127 です"},
      {"bank", "bank 番号がありません"},
      {"bank -1", "bank 番号は 0 - 127 です"},
      // Too long for 32 or 64 bits: they must not wrap round to bank 5.
      {"bank 4294967301", "bank 番号は 0 - 127 です"},
      {"bank 18446744073709551621", "bank 番号は 0 - 127 です"},
      {"5", "文法エラーです"},
      {"128 p.pat", "program 番号は 0 - 127 です"},
      {"x5 p.pat", "program 番号は 0 - 127 です"},
      {"5 p.pat amp=501", "amp は 0 - 500 です"},
      {"5 p.pat amp=-1", "amp は 0 - 500 です"},
      {"5 p.pat note=128", "note は 0 - 127 です"},
      {"5 p.pat pan=env", "pan は left, right, center, 0 - 127 です"},
      {"5 p.pat pan=128", "pan は left, right, center, 0 - 127 です"},
      {"5 p.pat keep=tail", "keep は env, loop です"},
      {"5 p.pat strip=center", "strip は env, loop, tail です"},
      {"5 p.pat amp", "音色オプション amp が正しくありません"},
      {"5 p.pat #comment", "音色オプション #comment が正しくありません"},
      {"5 P.pat Volume=3", "音色オプション volume=3 が正しくありません"},
  };
  for (const Case& c : cases) {
    Engine.FreeConfiguration();
    Engine.IncludeDepth = 0;
    MessageCapture shown;
    EXPECT_EQ(Parse(std::string("bank 0\n0 first.pat\n") + c.line + "\n1 after.pat\n"), -2) << c.line;
    EXPECT_EQ(shown.Texts(), std::vector<std::string>{std::string("t.cfg: 3 行: ") + c.message});
    ASSERT_NE(Tone(0, 0).patchName, nullptr) << c.line;
    EXPECT_EQ(Tone(0, 1).patchName, nullptr) << c.line;
    EXPECT_EQ(Engine.IncludeDepth, 1) << "a failed parse leaves its depth raised: " << c.line;
  }
  // Each file selects its bank itself.
  Engine.FreeConfiguration();
  Engine.IncludeDepth = 0;
  MessageCapture shown;
  EXPECT_EQ(Parse("0 p.pat\n"), -2);
  EXPECT_EQ(shown.Texts(), std::vector<std::string>{"t.cfg: 1 行: bank か drumset 定義が必要です"});
}

TEST_F(ConfigTest, SourceParsesFilesOfTheirOwn) {
  dir.Write("inner.cfg", "bank 3\n1 inner.pat\ndefault Piano.pat\n");
  ASSERT_EQ(Parse("bank 0\nsource inner.cfg\n2 outer.pat\n"), 0);
  // The sourced file's bank selection does not leak into its parent.
  EXPECT_STREQ(Engine.State.ToneBanks.banks[3][1].patchName, "inner.pat");
  // Program 2 lands in bank 0, although the sourced file had selected bank 3 by then.
  EXPECT_STREQ(Tone(0, 2).patchName, "outer.pat");
  EXPECT_STREQ(Engine.State.DefaultName, "piano.pat");

  // The result of the last sourced file is the line's, and the file goes on after it.
  Engine.FreeConfiguration();
  Engine.IncludeDepth = 0;
  dir.Write("bad.cfg", "bank 0\n1 p.pat amp=999\n");
  MessageCapture shown;
  // Unlike an error in the file's own lines, a failed source does not stop the parent, so program
  // 3 is still read and the failure shows only in the result.
  EXPECT_EQ(Parse("bank 0\nsource missing.cfg bad.cfg\n3 after.pat\n"), -2);
  EXPECT_STREQ(Tone(0, 3).patchName, "after.pat");
  EXPECT_EQ(shown.Texts(), (std::vector<std::string>{"missing.cfg ファイルオープンエラー : 2",
                                                     "bad.cfg: 2 行: amp は 0 - 500 です"}));
}

TEST_F(ConfigTest, DirFoldersAreKeptAsWrittenInReadingOrder) {
  for (const char* folder : {"a", "b", "other", "c d", "last"}) dir.MakeFolder(folder);
  dir.Write("inner.cfg", "dir \"c d\"\n");
  MessageCapture shown;
  ASSERT_EQ(Parse("dir a;b\tother\nsource inner.cfg\ndir last\ndir missing\n"), 0);
  EXPECT_EQ(shown.Texts(), std::vector<std::string>{"t.cfg: 4 行: ディレクトリ missing がありません"});
  auto& st = Engine.State;
  // A missing folder is not searched, but it is still the file's own line.
  ASSERT_EQ(st.ConfigDirectoryCount, 5);
  // The list keeps "a;b" as one entry, though it names two folders, while the tab makes "other" an
  // entry of its own. "c d" comes before "last" because the sourced file is read at the point
  // where its line stands.
  EXPECT_STREQ(st.ConfigDirectories[0], "a;b");
  EXPECT_STREQ(st.ConfigDirectories[1], "other");
  EXPECT_STREQ(st.ConfigDirectories[2], "c d");
  EXPECT_STREQ(st.ConfigDirectories[3], "last");
  EXPECT_STREQ(st.ConfigDirectories[4], "missing");
  Engine.FreeConfiguration();
  EXPECT_EQ(st.ConfigDirectoryCount, 0);
  EXPECT_EQ(st.ConfigDirectories, nullptr);
}

TEST_F(ConfigTest, SelfSourcingStopsAtFiftyLevels) {
  {
    MessageCapture shown;
    EXPECT_EQ(Parse("bank 0\n1 p.pat\nsource self.cfg\n", "self.cfg"), -1);
    EXPECT_EQ(shown.Texts(), std::vector<std::string>{
                                 "コンフィグレーションファイルの読み込みでループしている可能性があります"});
    // The levels that gave up leave the depth raised, so it has to be set to 0 before the next
    // parse.
    EXPECT_NE(Engine.IncludeDepth, 0);
  }
  Engine.IncludeDepth = 0;
  MessageCapture shown;
  EXPECT_EQ(Engine.ParseConfigFile(nullptr), -1);
  EXPECT_EQ(shown.Texts(), std::vector<std::string>{"ファイル名がありません"});
}

TEST_F(ConfigTest, FanOutStopsAtTheReadBudget) {
  // Each file sources the next twice: 2^40 reads, all within 41 levels.
  for (int i = 0; i < 40; ++i) {
    const std::string next = "f" + std::to_string(i + 1) + ".cfg";
    dir.Write("f" + std::to_string(i) + ".cfg", "source " + next + " " + next + "\n");
  }
  dir.Write("f40.cfg", "bank 0\n1 p.pat\n");
  MessageCapture shown;
  // Forty-one levels are too few for the loop check, so the budget on files read is what ends this
  // one.
  EXPECT_EQ(Engine.ParseConfigFile("f0.cfg"), -1);
  ASSERT_EQ(shown.Texts().size(), 1u);
  const std::string text = shown.Texts()[0];
  EXPECT_EQ(text.rfind("f", 0), 0u) << text;
  EXPECT_NE(text.find(".cfg: コンフィグレーションファイルの読み込みが多すぎます (1024 ファイル, 64 MB まで)"),
            std::string::npos)
      << text;
  // Sourcing goes depth first, so f40.cfg is reached as the 41st read, long before the 1024 files
  // are used up.
  EXPECT_STREQ(Tone(0, 1).patchName, "p.pat");
  // The next read has a budget of its own.
  Engine.IncludeDepth = 0;
  // From f35 down there are 1 + 2 + 4 + 8 + 16 + 32 = 63 reads. They would fail if the count of
  // the previous read were carried over.
  EXPECT_EQ(Engine.ParseConfigFile("f35.cfg"), 0);
}

TEST_F(ConfigTest, RepeatedMessagesOfOneReadAreCounted) {
  // Sourcing itself twice: the loop is met at every level on the way back.
  dir.Write("self.cfg", "source self.cfg self.cfg\n");
  // ReadConfigurationFiles takes the file name and the instrument folder from the engine's fields,
  // so both are set here and the name is emptied again at the end.
  std::snprintf(Engine.CfgFileName, sizeof Engine.CfgFileName, "self.cfg");
  Engine.InstrumentFolder[0] = '\0';
  MessageCapture shown;
  EXPECT_EQ(ReadConfigurationFiles(&Engine), -1);
  const std::string loop = "コンフィグレーションファイルの読み込みでループしている可能性があります";
  const std::vector<std::string> texts = shown.Texts();
  ASSERT_EQ(texts.size(), 4u);
  // The first three copies are shown as they are, and the rest are folded into one last line that
  // adds their count.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(texts[i], loop);
  EXPECT_EQ(texts[3].rfind(loop + " (同じメッセージがさらに ", 0), 0u) << texts[3];
  Engine.CfgFileName[0] = '\0';
}

// A "dir" folder that does not exist is dropped once, when the line is read, with its
// message; one that only an archive above it can hold stays, as its members are found
// through it.
TEST_F(ConfigTest, DirFoldersThatCannotHoldFilesAreDroppedWithTheirMessage) {
  // No folder pats/piano exists on disk. The archive in pats holds a member under piano/, which is
  // enough to keep that folder on the search path without a message.
  ASSERT_TRUE(WriteZip(dir / "pats/.patFiles.zip", {{.name = "piano/grand.pat", .data = "GF1"}}));
  MessageCapture shown;
  ASSERT_EQ(Parse("dir nowhere;pats/piano\ndir " + dir.MakeFolder("here") + "\n"), 0);
  EXPECT_EQ(shown.Texts(), std::vector<std::string>{"t.cfg: 1 行: ディレクトリ nowhere がありません"});
  MappedFile f;
  EXPECT_EQ(f.OpenOnSearchPath("grand.pat", 0), 1) << "found through the archive";
}

TEST_F(ConfigTest, ReloadOnlyWhenSomethingChanged) {
  dir.Write("a.cfg", "bank 0\n1 a.pat\n");
  Engine.CfgFileName[0] = Engine.InstrumentFolder[0] = '\0';
  ASSERT_EQ(Engine.ReloadConfigIfChanged("a.cfg", ""), 1);
  EXPECT_STREQ(Tone(0, 1).patchName, "a.pat");
  EXPECT_STREQ(Engine.CfgFileName, "a.cfg");

  dir.Write("a.cfg", "bank 0\n1 changed.pat\n");
  // The decision rests on the file name and the folder alone. Changed contents under the same
  // names are not noticed, and the result is still 1 because the loaded configuration stays valid.
  ASSERT_EQ(Engine.ReloadConfigIfChanged("a.cfg", ""), 1);
  EXPECT_STREQ(Tone(0, 1).patchName, "a.pat") << "same names: not read again";

  // The instrument folders go on the search path before the file is read.
  const std::string pats = dir.MakeFolder("pats");
  dir.Write("pats/b.cfg", "bank 0\n2 b.pat\n");
  // b.cfg exists only inside pats, so it opens only if that folder is already on the search path.
  // The new configuration replaces the old one, hence the empty program 1.
  ASSERT_EQ(Engine.ReloadConfigIfChanged("b.cfg", pats.c_str()), 1);
  EXPECT_EQ(Tone(0, 1).patchName, nullptr);
  EXPECT_STREQ(Tone(0, 2).patchName, "b.pat");
  EXPECT_STREQ(Engine.InstrumentFolder, pats.c_str());

  // A parse that failed is read again even with the same names.
  dir.Write("pats/b.cfg", "bank 0\n2 b.pat amp=x\n");
  ASSERT_EQ(Engine.ReloadConfigIfChanged("b.cfg", ""), 0);
  dir.Write("pats/b.cfg", "bank 0\n3 fixed.pat\n");
  ASSERT_EQ(Engine.ReloadConfigIfChanged("b.cfg", pats.c_str()), 1);
  EXPECT_STREQ(Tone(0, 3).patchName, "fixed.pat");
}

// The whole text has to be digits: a sign, a trailing blank or an empty string is refused.
// 4294967296 is 2^32, which would wrap to 0 in 32 bits and pass as a valid number.
TEST(ConfigHelpers, BoundedNumbersSaturate) {
  struct Case {
    const char* text;
    int maximum;
    int ok;
    int value;
  } cases[] = {
      {"", 127, 0, 0},
      {"0", 127, 1, 0},
      {"127", 127, 1, 127},
      {"128", 127, 0, 0},
      {"500", 500, 1, 500},
      {"+1", 127, 0, 0},
      {"1 ", 127, 0, 0},
      {"4294967296", 127, 0, 0},
      {"2147483648", INT_MAX, 0, 0},
      {"99999999999999999999999999", INT_MAX, 0, 0},
  };
  for (const Case& c : cases) {
    int value = -7;
    EXPECT_EQ(ParseBoundedNumber(c.text, &value, c.maximum), c.ok) << c.text;
    // The output is checked only on success, so callers should not rely on its value after a
    // refusal.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ConfigHelpers, CopyIfDifferent) {
  char buffer[8] = "abc";
  EXPECT_EQ(CopyIfDifferent(buffer, sizeof buffer, "abc"), 0);
  EXPECT_EQ(CopyIfDifferent(buffer, sizeof buffer, "xyz"), 1);
  EXPECT_STREQ(buffer, "xyz");
  // Eight bytes hold seven characters and the terminator, so the text is cut to "0123456" and
  // still reported as changed.
  EXPECT_EQ(CopyIfDifferent(buffer, sizeof buffer, "0123456789"), 1);
  EXPECT_STREQ(buffer, "0123456");
}

// Reads the example configuration and opens the patch of each named entry, so a misspelled name or
// a wrong folder line fails here. It runs without the fixture and therefore frees the
// configuration and resets the base folder itself.
TEST(DefaultConfiguration, EveryEntryNamesAFreepatsFile) {
  Engine.FreeConfiguration();
  Engine.IncludeDepth = 0;
  SetBaseFolder(VELMO_SOURCE_DIR "/examples");
  MessageCapture shown;
  ASSERT_EQ(Engine.ParseConfigFile("Sonvel.cfg"), 0);
  EXPECT_EQ(shown.Texts(), std::vector<std::string>{});
  int entries = 0;
  for (BankSet* set : {&Engine.State.ToneBanks, &Engine.State.DrumSets}) {
    for (int b = 0; b < 128; ++b) {
      if (!set->banks[b]) continue;
      for (int i = 0; i < 128; ++i) {
        const char* name = set->banks[b][i].patchName;
        if (!name) continue;
        ++entries;
        // Found the way the loader finds it: along the search path that "dir" filled.
        MappedFile f;
        EXPECT_EQ(f.OpenOnSearchPath(name, 0), 1) << name;
        // A match at position 0 means that the file comes from the Freepats folder and not from a
        // file of the same name elsewhere on the search path.
        EXPECT_EQ(f.fullPath.rfind(VELMO_FREEPATS_DIR "/", 0), 0u) << f.fullPath;
      }
    }
  }
  // Keeps the loops above from passing without having checked anything, as they would with empty
  // tables.
  EXPECT_GT(entries, 100);
  ASSERT_NE(Engine.State.DefaultName, nullptr);
  Engine.FreeConfiguration();
  SetBaseFolder("");
}
}  // namespace
