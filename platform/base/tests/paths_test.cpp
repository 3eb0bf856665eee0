#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/base.h"

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velmo-paths-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    std::filesystem::create_directories(dir_ + "/Patches/Drums");
    std::ofstream(dir_ + "/Patches/Drums/Kick.PAT") << "x";
    std::ofstream(dir_ + "/Patches/piano.pat") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(PathsTest, ResolvesEachComponentIgnoringCase) {
  struct {
    std::string asked;
    std::string expected;
  } cases[] = {
      {"/Patches/piano.pat", "/Patches/piano.pat"},
      {"/patches/drums/kick.pat", "/Patches/Drums/Kick.PAT"},
      {"\\PATCHES\\DRUMS\\KICK.pat", "/Patches/Drums/Kick.PAT"},
      {"/patches//Piano.PAT", "/Patches/piano.pat"},
      {"/patches/drums", "/Patches/Drums"},
      {"/patches/missing.pat", ""},
      {"/nothing/kick.pat", ""},
  };
  for (const auto& c : cases) {
    const std::string expected = c.expected.empty() ? "" : dir_ + c.expected;
    EXPECT_EQ(ResolvePathIgnoringCase(dir_ + NormalizeSeparators(c.asked)), expected) << c.asked;
  }
}

TEST_F(PathsTest, ResolvesRelativeNamesAgainstTheCurrentFolder) {
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const std::string found = ResolvePathIgnoringCase("patches\\DRUMS\\kick.pat");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(found, "Patches/Drums/Kick.PAT");
}

TEST_F(PathsTest, OverlongNamesAreAnErrorNotAnOverflow) {
  SetLastError(0);
  EXPECT_EQ(ResolvePathIgnoringCase(dir_ + "/" + std::string(NAME_MAX + 5, 'a')), "");
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(ResolvePathIgnoringCase("/" + std::string(PATH_MAX + 10, 'b')), "");
}

TEST(PathText, SeparatorsJoinAndAbsolute) {
  SetActiveCodePageForTesting(CodePage::Cp932);
  // 0x95 0x5C is one double-byte character; only the lone backslashes are separators.
  EXPECT_EQ(NormalizeSeparators("a\\\x95\\b\\c"), "a/\x95\\b/c");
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
  EXPECT_EQ(exe.compare(0, folder.size(), folder), 0);
  const std::string ini = IniPathFor("Corvane");
  EXPECT_EQ(ini.substr(ini.size() - 12), "/Corvane.ini");
}

}  // namespace
