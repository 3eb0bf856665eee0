/*
 * Checks how play lists are read from text files and zip archives, and how a list is written back.
 * The tests lay out small files in a scratch folder, hand a path to LoadPlayListFile or
 * ExpandArchivePlayList, and compare the returned count, the collected paths and, in some cases,
 * the messages shown. Entries turns a list into plain strings so that a mismatch prints readably.
 * One test puts the same unusual paths through the configuration and ini readers as well.
 */
#include "engine/files/play_list_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {
// A null slot becomes "(null)", because building a std::string from a null pointer is undefined. A
// broken slot then shows up as a mismatch instead of a crash.
std::vector<std::string> Entries(const StringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count; ++i) out.push_back(list.items[i] ? list.items[i] : "(null)");
  return out;
}

// googletest builds a new fixture object per test, so a test starts with its own scratch folder
// and list. Lists declared inside a test are cleared there, since TearDown reaches just this one.
class PlayListTest : public ::testing::Test {
 protected:
  void TearDown() override { list.Clear(); }
  ScratchFolder dir;
  StringList list;
};

TEST_F(PlayListTest, LineRules) {
  for (const char* song : {"a.mid", "b.mid", "d.mid", "e.mid", "sub/f.mid", "日本.mid", "z.mid", "inc/g.mid"})
    dir.Write(song, "MThd");
  dir.Write("other.txt", "d.mid\n");
  dir.Write(" sp.txt", "e.mid\n");
  dir.Write("inc/list.txt", "g.mid\n");
  // Nine of these lines give one entry apiece. The blank line, the missing file, the name with a
  // trailing space, the comment and the include without a separator give none. The literal is
  // split after \x01 because a following b would be read as another hex digit, making the single
  // character 0x1b.
  const std::string list_text = std::string("a.mid\r\n") +
                                "\t\x01"
                                "b.mid\r\n"
                                "\t\n"
                                "missing.mid\n"
                                "a.mid \n"  // spaces belong to the name
                                "# comment\n"
                                "#INCLUDE other.txt\n"
                                "#include  sp.txt\n"  // names a file that begins with a space
                                "#includeother.txt\n"
                                "#Include\tinc/list.txt\n" +
                                dir.path() +
                                "/sub/f.mid\n"
                                "sub\\f.mid\n"
                                "日本.mid\n"
                                "z.mid";
  const std::string path = dir.Write("list.txt", list_text);
  EXPECT_EQ(LoadPlayListFile(&list, path.c_str(), kPlayListIncludeDepth), 9);
  const std::string f = dir.path() + "/";
  // g.mid comes out under inc/ because names in an included list are resolved against that list's
  // own folder. sub/f.mid appears twice, from the absolute path and from the backslash spelling,
  // so duplicates are kept.
  EXPECT_EQ(Entries(list),
            (std::vector<std::string>{f + "a.mid", f + "b.mid", f + "d.mid", f + "e.mid", f + "inc/g.mid",
                                      f + "sub/f.mid", f + "sub/f.mid", f + "日本.mid", f + "z.mid"}));
}

TEST_F(PlayListTest, LinesOfAnyLengthAreReadBounded) {
  dir.Write("a.mid", "MThd");
  dir.Write("b.mid", "MThd");
  dir.Write("evil.txt", "b.mid\n");
  // The tail of a long line names a file and an include: neither is taken.
  const std::string longLine = std::string(4096, 'x') + "a.mid";
  // Exactly 4096 bytes stand before "#include evil.txt". A reader that cut lines into blocks of
  // that size would see the tail as a fresh include line and add b.mid.
  const std::string longInclude = "#" + std::string(4095, 'x') + "#include evil.txt";
  // 4092 slashes and the five bytes of a.mid make 4097, which puts the longest accepted line at
  // 4096 bytes.
  const std::string longest = std::string(4092, '/') + "a.mid";  // one byte too long
  const std::string path = dir.Write("list.txt", std::string(100000, 'x') + ".mid\n" + longLine + "\n" +
                                                     longInclude + "\r\na.mid\n" + longest);
  MessageCapture shown;
  EXPECT_EQ(LoadPlayListFile(&list, path.c_str(), kPlayListIncludeDepth), 1);
  EXPECT_EQ(Entries(list), std::vector<std::string>{dir / "a.mid"});
  EXPECT_EQ(shown.Texts(),
            (std::vector<std::string>{path + ": 1 行: 行が長すぎます", path + ": 2 行: 行が長すぎます",
                                      path + ": 3 行: 行が長すぎます", path + ": 5 行: 行が長すぎます"}));
}

// Play lists, configuration files and ini files are read only from regular files: the
// rest are open errors at once, never a wait or an endless read.
TEST_F(PlayListTest, OnlyRegularFilesAreOpened) {
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that opened before checking the file type would hang the test.
  const std::string fifo = dir / "fifo", link = dir / "dangling";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), link.c_str()), 0);
  dir.Write("folder/x.mid", "MThd");
  struct Case {
    const char* what;
    std::string name;
    int cfgError;  // the code the configuration reader reports
  } cases[] = {
      {"FIFO", fifo, 5},
      {"character device", "/dev/zero", 5},
      {"folder", dir / "folder", 5},
      {"dangling link", link, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadPlayListFile(&list, c.name.c_str(), kPlayListIncludeDepth), 0);
    // The including list is itself a regular file, so this covers the same check on the include
    // path. It is rewritten for each case.
    const std::string including = dir.Write("inc.txt", "#include " + c.name + "\n");
    EXPECT_EQ(LoadPlayListFile(&list, including.c_str(), kPlayListIncludeDepth), 0);

    MessageCapture shown;
    Engine.IncludeDepth = 0;
    EXPECT_EQ(Engine.ParseConfigFile(c.name.c_str()), -1);
    EXPECT_EQ(shown.Texts(),
              std::vector<std::string>{c.name + " ファイルオープンエラー : " + std::to_string(c.cfgError)});
    Engine.FreeConfiguration();

    char out[8];
    // The ini readers have no error result to compare: they fall back to the default. The 4 is the
    // length of "none" without its terminator.
    EXPECT_EQ(GetPrivateProfileStringA("Movement", "Instrument", "none", out, sizeof out, c.name.c_str()),
              4u);
    EXPECT_STREQ(out, "none");
    EXPECT_EQ(GetPrivateProfileIntA("Movement", "Instrument", 7, c.name.c_str()), 7u);
  }
  EXPECT_EQ(list.count, 0);
  Engine.IncludeDepth = 0;
  struct stat st;
  // lstat looks at the name itself without following links. An open that may create files would
  // have made the target through the dangling link.
  EXPECT_NE(lstat((dir / "nowhere").c_str(), &st), 0) << "nothing was made at the link's target";
}

TEST_F(PlayListTest, ListAlreadyBeingReadIsReadOnce) {
  dir.Write("x.mid", "MThd");
  // Directly, twice, and through another list that includes it back.
  const std::string path =
      dir.Write("self.txt", "x.mid\n#include self.txt\n#include SELF.TXT\n#include other.txt\n");
  dir.Write("other.txt", "x.mid\n#include self.txt\n");
  MessageCapture shown;
  // self.txt gives x.mid once and other.txt gives it once more, hence 2. The three includes that
  // lead back to self.txt add nothing and show no message, so a cycle is not treated as an error.
  EXPECT_EQ(LoadPlayListFile(&list, path.c_str(), kPlayListIncludeDepth), 2);
  EXPECT_EQ(shown.Texts(), std::vector<std::string>{});
  EXPECT_EQ(list.count, 2);
}

TEST_F(PlayListTest, FanOutStopsAtTheOpenBudget) {
  // Each list includes the next twice: 2^12 opens without the budget.
  dir.Write("x.mid", "MThd");
  for (int i = 0; i < 12; ++i) {
    const std::string next = "l" + std::to_string(i + 1) + ".txt";
    dir.Write("l" + std::to_string(i) + ".txt", "x.mid\n#include " + next + "\n#include " + next + "\n");
  }
  dir.Write("l12.txt", "x.mid\n");
  MessageCapture shown;
  // Each list holds exactly one song, so the number of entries equals the number of lists opened.
  // Unlimited, l0 to l12 would be opened 1 + 2 + ... + 4096 = 8191 times.
  EXPECT_EQ(LoadPlayListFile(&list, (dir / "l0.txt").c_str(), kPlayListIncludeDepth), kMaxPlayListOpens);
  ASSERT_EQ(shown.Texts().size(), 1u);
  EXPECT_NE(shown.Texts()[0].find(": 演奏リストの読み込みでループしている可能性があります"),
            std::string::npos);
  // The next load has a budget of its own.
  StringList again;
  // l11 gives one song and opens l12 twice, so 3 entries. A budget left used up by the load before
  // would give fewer.
  EXPECT_EQ(LoadPlayListFile(&again, (dir / "l11.txt").c_str(), kPlayListIncludeDepth), 3);
  again.Clear();
}

TEST_F(PlayListTest, ArchiveStandsForAllItsMembers) {
  ASSERT_TRUE(WriteZip(dir / "m/.MidFiles.zip", {{.name = "a.mid", .data = "MThd a"},
                                                 {.name = "sub/b.mid", .data = "MThd b"},
                                                 {.name = "../c.mid", .data = "MThd c"}}));
  // The name is asked for in another case than the file was written with and must still be found.
  // The ".." of the third member is dropped, so no entry leaves the archive's folder.
  EXPECT_EQ(ExpandArchivePlayList((dir / "m/.midfiles.zip").c_str(), &list), 3);
  const std::vector<std::string> expected{dir / "m/a.mid", dir / "m/sub/b.mid", dir / "m/c.mid"};
  EXPECT_EQ(Entries(list), expected);
  // Each entry opens through the archive rule.
  const char* contents[] = {"MThd a", "MThd b", "MThd c"};
  for (int i = 0; i < 3; ++i) {
    MappedFile f;
    ASSERT_EQ(f.OpenOnSearchPath(list.items[i], 0), 1) << list.items[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data), f.size), contents[i]);
  }
  list.Clear();

  // Included, as the list itself, and as garbage.
  const std::string path = dir.Write("list.txt", "#include m/.MidFiles.zip\n");
  EXPECT_EQ(LoadPlayListFile(&list, path.c_str(), kPlayListIncludeDepth), 3);
  // The two failures differ: -1 for an archive that was never written, 0 for a file that is there
  // but is no zip. Neither disturbs the three entries already in the list.
  EXPECT_EQ(ExpandArchivePlayList((dir / "m/songs.zip").c_str(), &list), -1);
  dir.Write("bad/.MidFiles.zip", "PK not really");
  EXPECT_EQ(ExpandArchivePlayList((dir / "bad/.MidFiles.zip").c_str(), &list), 0);
  EXPECT_EQ(list.count, 3);
}

TEST_F(PlayListTest, EntryBehindAnArchiveIsKeptWithoutLookingInside) {
  ASSERT_TRUE(WriteZip(dir / "m/.midFiles.zip", {{.name = "other.mid", .data = "MThd"}}));
  const std::string path = dir.Write("m/list.txt", "x.mid\nnoext\n");
  // x.mid is neither on disk nor in the archive. It is kept because an archive in the folder might
  // hold it, while noext, which has no extension, is dropped.
  EXPECT_EQ(LoadPlayListFile(&list, path.c_str(), kPlayListIncludeDepth), 1);
  EXPECT_EQ(Entries(list), std::vector<std::string>{dir / "m/x.mid"});
}

TEST_F(PlayListTest, SavedListReadsBackWithItsHeader) {
  dir.Write("a.mid", "MThd");
  dir.Write("曲/b.mid", "MThd");
  list.Add((dir / "a.mid").c_str());
  list.Add((dir / "曲/b.mid").c_str());
  const std::string path = dir / "saved.txt";
  ASSERT_EQ(list.SaveToFile(path.c_str(), kCorvanePlayListHeader), 2);
  // The header constants use bare \n, as the last two checks show for two of them, but the saved
  // file has \r\n throughout. The header lines start with # or are blank, so reading the list back
  // skips them.
  EXPECT_EQ(ReadWholeFile(path), "#\r\n# Corvane 演奏リスト\r\n#\r\n\r\n" + (dir / "a.mid") + "\r\n" +
                                     (dir / "曲/b.mid") + "\r\n");
  StringList back;
  EXPECT_EQ(LoadPlayListFile(&back, path.c_str(), kPlayListIncludeDepth), 2);
  EXPECT_EQ(Entries(back), Entries(list));
  back.Clear();

  EXPECT_EQ(list.SaveToFile((dir / "no/such/folder/x.txt").c_str(), kTambrinPlayListHeader), -1);
  EXPECT_STREQ(kOndrelPlayListHeader, "#\n# Ondrel 演奏リスト\n#\n\n");
  EXPECT_STREQ(kTambrinPlayListHeader, "#\n# Tambrin 演奏リスト\n#\n\n");
}
}  // namespace
