/*
 * Checks how names written for a case-blind, backslash-using system are turned into real paths,
 * and where a program's folder and ini file are found. The lookup tests share a small tree in a
 * scratch folder and ask for it in the wrong case, with and without a listing scope that remembers
 * folders. The remaining tests work mostly on plain strings, but some switch the code page, the
 * current folder or environment variables, which belong to the whole process and are put back
 * afterwards.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty dir_ the paths below would begin at the root of the file system, so the set-up
    // stops here.
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/Patches/Drums");
    std::ofstream(dir_ + "/Patches/Drums/Kick.PAT") << "x";
    std::ofstream(dir_ + "/Patches/piano.pat") << "x";
  }
  ScratchFolder scratch_;
  // Must stay below scratch_: members are initialised in declaration order, and this one reads
  // scratch_.path().
  const std::string dir_ = scratch_.path();
};

TEST_F(PathsTest, ResolvesEachComponentIgnoringCase) {
  // An empty expectation means not found. Doubled slashes collapse into one, while a trailing
  // slash and the "." and ".." components stay in the answer.
  struct {
    std::string asked;
    std::string expected;
  } cases[] = {
      {"/Patches/piano.pat", "/Patches/piano.pat"},
      {"/patches/drums/kick.pat", "/Patches/Drums/Kick.PAT"},
      {"\\PATCHES\\DRUMS\\KICK.pat", "/Patches/Drums/Kick.PAT"},
      {"/patches//Piano.PAT", "/Patches/piano.pat"},
      {"/patches/drums", "/Patches/Drums"},
      {"/patches/drums/", "/Patches/Drums/"},
      {"/patches/./drums/../piano.pat", "/Patches/./Drums/../piano.pat"},
      {"/patches/missing.pat", ""},
      {"/nothing/kick.pat", ""},
      {"/patches/piano.pat/x", ""},
  };
  // Within a load the listings are read once; the answers stay those of the walk, asked
  // twice so that the second answer comes from what the first one learnt.
  for (int scoped = 0; scoped < 2; ++scoped) {
    // The optional lets one loop body run both ways; the scope lives until the end of the outer
    // turn, so it spans both passes.
    std::optional<DirectoryListingScope> load;
    if (scoped) load.emplace();
    for (int pass = 0; pass < 1 + scoped; ++pass) {
      for (const auto& c : cases) {
        const std::string expected = c.expected.empty() ? "" : dir_ + c.expected;
        EXPECT_EQ(ResolvePathIgnoringCase(dir_ + NormalizeSeparators(c.asked)), expected)
            << c.asked << (scoped ? " in a load" : "");
      }
    }
  }
}

TEST_F(PathsTest, ALoadSeesTheFoldersAsTheyWereWhenFirstListed) {
  {
    DirectoryListingScope load;
    EXPECT_EQ(ResolvePathIgnoringCase(dir_ + "/patches/organ.pat"), "");
    // The first lookup has already listed the folder, so the new file stays unseen until the scope
    // ends; the lookup after the block finds it.
    std::ofstream(dir_ + "/Patches/Organ.pat") << "x";
    EXPECT_EQ(ResolvePathIgnoringCase(dir_ + "/patches/organ.pat"), "");
  }
  EXPECT_EQ(ResolvePathIgnoringCase(dir_ + "/patches/organ.pat"), dir_ + "/Patches/Organ.pat");
}

TEST_F(PathsTest, ResolvesRelativeNamesAgainstTheCurrentFolder) {
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const std::string found = ResolvePathIgnoringCase("patches\\DRUMS\\kick.pat");
  std::string foundInLoad;
  {
    DirectoryListingScope load;
    foundInLoad = ResolvePathIgnoringCase("patches\\DRUMS\\kick.pat");
  }
  // The answers are compared only after the old folder is back, since chdir moves the whole
  // process and later tests would start in the scratch folder.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(found, "Patches/Drums/Kick.PAT");
  EXPECT_EQ(foundInLoad, found);
}

TEST_F(PathsTest, OverlongNamesAreAnErrorNotAnOverflow) {
  // Cleared first, so that a non-zero code afterwards can only come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(ResolvePathIgnoringCase(dir_ + "/" + std::string(NAME_MAX + 5, 'a')), "");
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(ResolvePathIgnoringCase("/" + std::string(PATH_MAX + 10, 'b')), "");
}

TEST(PathText, SeparatorsJoinAndAbsolute) {
  SetActiveCodePageForTesting(CodePage::Cp932);
  // 0x95 0x5C is one double-byte character; only the lone backslashes are separators.
  EXPECT_EQ(NormalizeSeparators("a\\\x95\\b\\c"), "a/\x95\\b/c");
  // In UTF-8 the byte 0x95 starts no sequence, so the backslash after it is now a separator as
  // well.
  SetActiveCodePageForTesting(CodePage::Utf8);
  EXPECT_EQ(NormalizeSeparators("a\\\x95\\b\\c"), "a/\x95/b/c");

  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_FALSE(IsAbsolutePath("x/y"));
  EXPECT_FALSE(IsAbsolutePath(""));
  EXPECT_EQ(JoinPath("/a/b", "c.pat"), "/a/b/c.pat");
  EXPECT_EQ(JoinPath("/a/b/", "c.pat"), "/a/b/c.pat");
  EXPECT_EQ(JoinPath("/a", "/abs"), "/abs");
  EXPECT_EQ(JoinPath("", "rel"), "rel");
}

TEST(ProgramPaths, FolderOfTheExecutable) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(std::filesystem::exists(exe));
  const std::string folder = ProgramFolder();
  // Compares only a prefix, which also holds when the folder is one level above the executable's
  // own.
  EXPECT_EQ(exe.compare(0, folder.size(), folder), 0);
  const std::string ini = IniPathFor("Corvane");
  EXPECT_EQ(ini.substr(ini.size() - 12), "/Corvane.ini");
}

TEST(ProgramPaths, BuildFoldersKeepTheirSettingsOneLevelUp) {
  // The start of the folder's name decides, in either case: "Releases" and "DEBUG_x" count as
  // build folders, "Rel" is too short to.
  struct {
    const char* executable;
    const char* folder;
  } cases[] = {
      {"/opt/velmo/Release64/Corvane", "/opt/velmo"}, {"/opt/velmo/debug/Corvane", "/opt/velmo"},
      {"/opt/velmo/Releases/Corvane", "/opt/velmo"},  {"/opt/velmo/DEBUG_x/Corvane", "/opt/velmo"},
      {"/opt/velmo/bin/Corvane", "/opt/velmo/bin"},   {"/opt/velmo/Rel/Corvane", "/opt/velmo/Rel"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramFolderOf(c.executable), c.folder) << c.executable;
}

TEST(ProgramPaths, IniIsNamedAfterTheProgramNextToItOrInTheUsersFolder) {
  EXPECT_EQ(ProgramNameOf("/opt/velmo/Corvane"), "Corvane");
  EXPECT_EQ(ProgramNameOf("/opt/velmo/Corvane.bin"), "Corvane");
  // A dot in a folder's name is no extension, nor is the dot of a hidden file's name.
  EXPECT_EQ(ProgramNameOf("/opt/v1.2/Corvane"), "Corvane");
  EXPECT_EQ(ProgramNameOf("/opt/.Corvane"), ".Corvane");

  ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  EXPECT_EQ(IniPathFor("Corvane", folder.path()), folder / "Corvane.ini");

  // An unwritable folder sends it to the user's configuration folder; a relative
  // XDG_CONFIG_HOME does not count, so ~/.config is taken.
  struct Saved {
    // The flag tells an unset variable from an empty one, so the restoring loop can unset what was
    // not there.
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"XDG_CONFIG_HOME", "", false}, {"HOME", "", false}};
  // The value is copied into a string because a later setenv may change or free what getenv
  // pointed to.
  for (Saved& s : saved)
    if (const char* v = getenv(s.name)) s.value = v, s.set = true;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  EXPECT_EQ(IniPathFor("Corvane", "/nonexistent/folder"), folder / "velmo/Corvane.ini");
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", folder.path().c_str(), 1);
  EXPECT_EQ(IniPathFor("Corvane", "/nonexistent/folder"), folder / ".config/velmo/Corvane.ini");
  for (const Saved& s : saved)
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
}

}  // namespace
