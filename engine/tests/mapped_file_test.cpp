#include "engine/files/mapped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "engine/core/synth_engine.h"
#include "engine/files/zip_archive.h"
#include "engine/tests/helpers/message_capture.h"
#include "engine/tests/helpers/scratch_files.h"

namespace {
std::string Bytes(const MappedFile& f) { return std::string(reinterpret_cast<const char*>(f.data), f.size); }

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSearchDirectories();
    SetBaseFolder(dir.path().c_str());
  }
  void TearDown() override {
    ClearSearchDirectories();
    SetBaseFolder("");
  }
  ScratchFolder dir;
};

TEST_F(MappedFileTest, DiskFileIsMappedWholeAndFoundIgnoringCase) {
  dir.Write("Tone_000/Grand.pat", "GF1PATCH");
  MappedFile f;
  // The configuration reader lowercases every name; the patch set is mixed case.
  ASSERT_EQ(f.OpenOnSearchPath("tone_000/grand.pat", 0), 1);
  EXPECT_EQ(Bytes(f), "GF1PATCH");
  EXPECT_EQ(f.fullPath, dir / "Tone_000/Grand.pat");
  EXPECT_STREQ(f.name, f.fullPath.c_str());
  EXPECT_FALSE(f.anonymous);
  // A backslash read from a file separates folders.
  MappedFile g;
  EXPECT_EQ(g.OpenOnSearchPath("Tone_000\\Grand.pat", 0), 1);
}

TEST_F(MappedFileTest, ThingsThatAreNotFilesToReadAreNotOpened) {
  dir.Write("empty.mid", "");
  dir.MakeFolder("folder.mid");
  ASSERT_EQ(mkfifo((dir / "pipe.mid").c_str(), 0600), 0);
  for (const char* name : {"empty.mid", "folder.mid", "pipe.mid", "missing.mid"}) {
    MappedFile f;
    EXPECT_EQ(f.OpenOnSearchPath(name, 0), 0) << name;
    EXPECT_EQ(f.data, nullptr) << name;
    EXPECT_EQ(f.fd, -1) << name;
    EXPECT_STREQ(f.name, name) << "the caller's name stays when nothing opened";
  }
}

// Another process may shorten a file while it is read. What was opened stays readable
// whole (a mapping of the file would end the reader with SIGBUS on the lost pages).
TEST_F(MappedFileTest, FileShortenedAfterItOpenedIsStillReadWhole) {
  const std::string text(256 * 1024, 'x');
  const std::string path = dir.Write("song.mid", text);
  MappedFile f;
  ASSERT_EQ(f.OpenOnSearchPath("song.mid", 0), 1);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_EQ(Bytes(f), text);
}

TEST_F(MappedFileTest, SearchPathTriesBaseFolderThenLastAddedFolderFirst) {
  const std::string a = dir.MakeFolder("a"), b = dir.MakeFolder("b");
  dir.Write("a/x.cfg", "from a");
  dir.Write("b/x.cfg", "from b");
  AddSearchDirectories((a + ";" + b).c_str());
  MappedFile f;
  ASSERT_EQ(f.OpenOnSearchPath("x.cfg", 2), 1);
  EXPECT_EQ(Bytes(f), "from b");

  dir.Write("x.cfg", "from base");
  MappedFile g;
  ASSERT_EQ(g.OpenOnSearchPath("x.cfg", 2), 1);
  EXPECT_EQ(Bytes(g), "from base");

  // An absolute name is never looked for in the folders.
  MappedFile h;
  EXPECT_EQ(h.OpenOnSearchPath((dir / "nowhere/x.cfg").c_str(), 0), 0);
}

TEST_F(MappedFileTest, ReportLevels) {
  // A folder where the file should be is refused like a file one may not read: an
  // unusual error, unlike a file that is not there.
  const std::string a = dir.MakeFolder("a"), b = dir.MakeFolder("b");
  const std::string refused = dir.MakeFolder("b/x.cfg");
  dir.Write("a/x.cfg", "from a");
  AddSearchDirectories((a + ";" + b).c_str());
  struct Case {
    const char* name;
    int level;
    int opened;
    std::vector<std::string> messages;
  } cases[] = {
      {"x.cfg", 0, 1, {}},
      {"x.cfg", 1, 0, {refused + " ファイルオープンエラー : 5"}},
      {"x.cfg", 2, 0, {refused + " ファイルオープンエラー : 5"}},
      {"gone.cfg", 0, 0, {}},
      {"gone.cfg", 1, 0, {}},
      {"gone.cfg", 2, 0, {"gone.cfg ファイルオープンエラー : 2"}},
      {"", 0, 0, {"ファイル名がありません"}},
  };
  for (const Case& c : cases) {
    MessageCapture shown;
    MappedFile f;
    EXPECT_EQ(f.OpenOnSearchPath(c.name, c.level), c.opened) << c.name << " at level " << c.level;
    EXPECT_EQ(shown.Texts(), c.messages) << c.name << " at level " << c.level;
    if (c.opened) {
      EXPECT_EQ(Bytes(f), "from a");
    }
  }
}

TEST_F(MappedFileTest, NamesLongerThanPathMaxAreOpenErrors) {
  std::string name(PATH_MAX + 10, 'n');
  name += ".pat";
  AddSearchDirectories(dir.path().c_str());
  MessageCapture shown;
  MappedFile f;
  EXPECT_EQ(f.OpenOnSearchPath(name.c_str(), 1), 0);
  // Reported at level 1, where a file that is merely missing is not (the text itself is
  // cut to the formatter's limit by the long name).
  EXPECT_EQ(shown.Texts().size(), 1u);
  EXPECT_EQ(FileExistsOrArchived(name.c_str(), 1), 0);
}

TEST_F(MappedFileTest, NearestArchiveWinsEvenWithoutTheMember) {
  ASSERT_TRUE(WriteZip(dir / "m/.midFiles.zip", {{.name = "a/b.mid", .data = "MThd song"}}));
  const std::string song = dir / "m/a/b.mid";
  MappedFile f;
  ASSERT_EQ(f.OpenOnSearchPath(song.c_str(), 0), 1);
  EXPECT_EQ(Bytes(f), "MThd song");
  EXPECT_TRUE(f.anonymous);
  EXPECT_EQ(f.fullPath, song);
  EXPECT_EQ(FileExistsOrArchived(song.c_str(), 1), 1);

  ASSERT_TRUE(WriteZip(dir / "m/a/.midFiles.zip", {{.name = "other.mid", .data = "x"}}));
  MappedFile g;
  EXPECT_EQ(g.OpenOnSearchPath(song.c_str(), 0), 0);
  EXPECT_EQ(FileExistsOrArchived(song.c_str(), 1), 0);
  EXPECT_EQ(FileExistsOrArchived(song.c_str(), 0), 1) << "an archive is there, member unchecked";
}

TEST_F(MappedFileTest, ArchiveMembersMatchIgnoringCase) {
  // The extension keeps its case in the archive's name; the folder lookup ignores it.
  ASSERT_TRUE(WriteZip(dir / "pat/.patFiles.zip", {{.name = "Piano/Grand.PAT", .data = "patch"}}));
  MappedFile f;
  ASSERT_EQ(f.OpenOnSearchPath("pat/piano/grand.pat", 0), 1);
  EXPECT_EQ(Bytes(f), "patch");
  MappedFile g;
  EXPECT_EQ(g.OpenOnSearchPath("pat/PIANO/GRAND.PAT", 0), 1);
}

TEST_F(MappedFileTest, NamesWithoutExtensionAreNeverLookedUpInArchives) {
  ASSERT_TRUE(WriteZip(dir / "m/.midFiles.zip",
                       {{.name = "song", .data = "x"}, {.name = "d.mid/song", .data = "y"}}));
  std::string archive, member;
  EXPECT_EQ(FindEnclosingArchive((dir / "m/song").c_str(), archive, member), 0);
  // A dot in a folder name is no extension of the file.
  EXPECT_EQ(FindEnclosingArchive((dir / "m/d.mid/song").c_str(), archive, member), 0);
  EXPECT_EQ(FileExistsOrArchived((dir / "m/song").c_str(), 0), 0);
  MappedFile f;
  EXPECT_EQ(f.OpenOnSearchPath((dir / "m/song").c_str(), 0), 0);

  ASSERT_EQ(FindEnclosingArchive((dir / "m/x/y.mid").c_str(), archive, member), 1);
  EXPECT_EQ(archive, dir / "m/.midFiles.zip");
  EXPECT_EQ(member, "x/y.mid");
}

TEST(CleanMemberName, StaysInsideTheArchiveFolder) {
  struct Case {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"a/b.mid", "a/b.mid"},           {"/abs/b.mid", "abs/b.mid"},  {"C:\\win\\b.mid", "win/b.mid"},
      {"../../etc/b.mid", "etc/b.mid"}, {"a/../../b.mid", "a/b.mid"}, {"sub/", "sub/"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanMemberName(c.raw), c.clean) << c.raw;
}

// A member that is there but cannot be had is told with its cause and its name, and ends
// the search as any unusual open error does.
TEST_F(MappedFileTest, FaultyMembersAreToldWithTheirCauseAndName) {
  const std::string data(5000, 'a');
  struct Case {
    const char* what;
    ZipMember member;
    uint32_t error;
    bool implausible;  // refused before anything is mapped
  } cases[] = {
      {"gigabytes declared",
       {.name = "x.mid", .data = data, .declaredSize = 0xF0000000u},
       ERROR_FILE_TOO_LARGE,
       true},
      {"more declared than packed",
       {.name = "x.mid", .data = data, .declaredSize = data.size() + 1},
       ERROR_FILE_CORRUPT,
       false},
      {"less declared than packed",
       {.name = "x.mid", .data = data, .declaredSize = data.size() - 1},
       ERROR_CRC,
       false},
      {"stored size lies",
       {.name = "x.mid", .data = data, .stored = true, .declaredSize = data.size() * 2},
       ERROR_FILE_CORRUPT,
       true},
      {"bad checksum", {.name = "x.mid", .data = data, .declaredCrc = 0x12345678u}, ERROR_CRC, false},
      {"empty member", {.name = "x.mid", .data = ""}, ERROR_FILE_INVALID, true},
      {"encrypted", {.name = "x.mid", .data = data, .encryptedFlag = true}, ERROR_ACCESS_DENIED, true},
      {"unknown method", {.name = "x.mid", .data = data, .declaredMethod = 14}, ERROR_NOT_SUPPORTED, true},
      {"link to a device",
       {.name = "x.mid", .data = "/dev/zero", .unixMode = S_IFLNK | 0777},
       ERROR_ACCESS_DENIED,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    ASSERT_TRUE(WriteZip(scratch / "m/.midFiles.zip", {c.member}));
    scratch.Write("other/x.mid", "MThd");
    AddSearchDirectories((scratch / "other;" + scratch / "m").c_str());  // m is searched first
    MessageCapture shown;
    MappedFile f;
    EXPECT_EQ(f.OpenOnSearchPath("x.mid", 1), 0) << "the fault ends the search";
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(shown.Texts(),
              std::vector<std::string>{scratch / "m/.midFiles.zip: x.mid ファイルオープンエラー : " +
                                       std::to_string(c.error)});
    // Quiet when asked to be, and still not opened.
    ClearSearchDirectories();
    MappedFile quiet;
    EXPECT_EQ(quiet.OpenOnSearchPath((scratch / "m/x.mid").c_str(), 0), 0);
    if (c.implausible) {
      ZipArchive zip;
      ASSERT_TRUE(zip.Open((scratch / "m/.midFiles.zip").c_str()) && zip.Locate("x.mid"));
      EXPECT_EQ(zip.CurrentPlausibleSize(), 0u);
    }
  }
  // A plain file recorded with its Unix mode is read as any other.
  ASSERT_TRUE(WriteZip(dir / ".midFiles.zip", {{.name = "x.mid", .data = data, .unixMode = S_IFREG | 0644}}));
  MappedFile plain;
  ASSERT_EQ(plain.OpenOnSearchPath((dir / "x.mid").c_str(), 1), 1);
  EXPECT_EQ(Bytes(plain), data);
}

TEST_F(MappedFileTest, DamagedArchivesAreNotOpened) {
  std::string data;
  for (int i = 0; i < 4000; ++i) data += char('a' + (i * 7) % 26);
  ScratchFolder good;
  ASSERT_TRUE(WriteZip(good / ".midFiles.zip", {{.name = "x.mid", .data = data}}));
  const std::string image = ReadWholeFile(good / ".midFiles.zip");
  MappedFile ok;
  ASSERT_EQ(ok.OpenOnSearchPath((good / "x.mid").c_str(), 0), 1);
  ASSERT_EQ(Bytes(ok), data);

  // Every cut and a flipped byte of the packed data: never a crash, never a wrong file.
  std::vector<std::string> damaged;
  for (size_t cut = 0; cut < image.size(); cut += 97) damaged.push_back(image.substr(0, cut));
  std::string flipped = image;
  flipped[30 + 5 + 40] ^= 0x55;  // inside the deflated bytes behind the local header
  damaged.push_back(flipped);
  for (const std::string& bytes : damaged) {
    ScratchFolder scratch;
    scratch.Write(".midFiles.zip", bytes);
    MessageCapture shown;
    MappedFile f;
    if (f.OpenOnSearchPath((scratch / "x.mid").c_str(), 1)) {
      EXPECT_EQ(Bytes(f), data) << "damage of " << bytes.size() << " bytes went unnoticed";
      continue;
    }
    // Damage is told as such, never as a file that is not there.
    const std::string lead = scratch / ".midFiles.zip: x.mid ファイルオープンエラー : ";
    ASSERT_EQ(shown.Texts().size(), 1u) << bytes.size() << " bytes";
    EXPECT_EQ(shown.Texts()[0].substr(0, lead.size()), lead);
    EXPECT_TRUE(shown.Texts()[0] == lead + "1392" || shown.Texts()[0] == lead + "23") << shown.Texts()[0];
  }
}
// One load unpacks a member once for all who open it and remembers one that failed; what
// changes on disk meanwhile is seen by the next load.
TEST_F(MappedFileTest, OneLoadUnpacksEachMemberOnceAndRemembersFailures) {
  const ZipMember a{.name = "a.pat", .data = "patch a"};
  ASSERT_TRUE(
      WriteZip(dir / "pat/.patFiles.zip", {a, {.name = "b.pat", .data = "patch b", .declaredCrc = 1}}));
  const std::string failure = dir / "pat/.patFiles.zip: b.pat ファイルオープンエラー : 23";
  {
    FileLoadScope load;
    MappedFile first, second;
    ASSERT_EQ(first.OpenOnSearchPath("pat/a.pat", 0), 1);
    ASSERT_EQ(second.OpenOnSearchPath("pat/a.pat", 0), 1);
    EXPECT_EQ(first.data, second.data) << "one unpacked copy";
    first.Close();
    EXPECT_EQ(Bytes(second), "patch a") << "kept while another open holds it";

    MessageCapture shown;
    MappedFile bad;
    EXPECT_EQ(bad.OpenOnSearchPath("pat/b.pat", 1), 0);
    ASSERT_TRUE(WriteZip(dir / "pat/.patFiles.zip", {a, {.name = "b.pat", .data = "patch b"}}));
    dir.Write("pat/C.pat", "disk c");
    MappedFile again, c;
    EXPECT_EQ(again.OpenOnSearchPath("pat/b.pat", 1), 0);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string>{failure, failure})) << "the same cause, again";
    EXPECT_EQ(c.OpenOnSearchPath("pat/c.pat", 0), 0) << "the folder was listed before C.pat came";
  }
  MappedFile repaired, c;
  ASSERT_EQ(repaired.OpenOnSearchPath("pat/b.pat", 1), 1);
  EXPECT_EQ(Bytes(repaired), "patch b");
  ASSERT_EQ(c.OpenOnSearchPath("pat/c.pat", 0), 1);
  EXPECT_EQ(Bytes(c), "disk c");
}
}  // namespace
