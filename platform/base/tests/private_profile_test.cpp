/*
 * Checks the ini functions by their results and by the exact bytes they leave on disk. The fixture
 * gives each test its own scratch folder with a path for test.ini, which does not exist until a
 * test writes it, either raw or through the function under test. Single-threaded cases cover
 * parsing, editing, listing and cutting to the buffer. The later ones cover writers competing for
 * one file, names that are not regular files, and the permissions left after a save.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"

namespace {

class PrivateProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    file_ = dir_ + "/test.ini";
  }

  // The stream is a temporary, so it is flushed and closed by the end of the statement and the
  // next call reads the full text. Binary mode matches ReadRaw's byte-for-byte comparison.
  void WriteRaw(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string ReadRaw() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Get(const char* section, const char* key, const char* def = "none") {
    char out[256];
    GetPrivateProfileStringA(section, key, def, out, sizeof out, file_.c_str());
    return out;
  }

  ScratchFolder scratch_;
  const std::string dir_ = scratch_.path();
  std::string file_;
};

TEST_F(PrivateProfileTest, WriteThenReadBackIgnoringCase) {
  EXPECT_TRUE(WritePrivateProfileStringA("Sonvel", "PlayRate", "48000", file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Movement", "Repeat", "1", file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("SONVEL", "voices", "128", file_.c_str()));
  // A replaced line is written anew from the caller's key, so the file now spells it PLAYRATE,
  // while the section header keeps its first spelling.
  EXPECT_TRUE(WritePrivateProfileStringA("sonvel", "PLAYRATE", "44100", file_.c_str()));

  EXPECT_EQ(Get("sonvel", "playrate"), "44100");
  EXPECT_EQ(GetPrivateProfileIntA("Sonvel", "Voices", 7, file_.c_str()), 128u);
  EXPECT_EQ(GetPrivateProfileIntA("MOVEMENT", "repeat", 7, file_.c_str()), 1u);
  // One section, the replaced key in its old place, the new one after it.
  EXPECT_EQ(ReadRaw(), "[Sonvel]\nPLAYRATE=44100\nvoices=128\n[Movement]\nRepeat=1\n");
}

TEST_F(PrivateProfileTest, WriteKeepsEveryOtherLine) {
  // The first line ends in CR LF, which makes that the line end for added lines too. "odd line"
  // has no "=" and is no key, yet it must survive the rewrites.
  WriteRaw(
      "; written by hand\r\n[Sonvel]\r\nPlayRate = 22050\r\n; keep me\r\nodd line\r\n\r\n[Other]\r\nx=1\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("Sonvel", "PlayRate", "44100", file_.c_str()));
  // The section ends at [Other]; the insertion point steps back over the blank line, so Reverb
  // lands after "odd line" and the gap stays before the next header.
  EXPECT_TRUE(WritePrivateProfileStringA("Sonvel", "Reverb", "1", file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Third", "y", "2", file_.c_str()));
  EXPECT_EQ(ReadRaw(),
            "; written by hand\r\n[Sonvel]\r\nPlayRate=44100\r\n; keep me\r\nodd line\r\nReverb=1\r\n\r\n"
            "[Other]\r\nx=1\r\n[Third]\r\ny=2\r\n");

  EXPECT_TRUE(WritePrivateProfileStringA("sonvel", "reverb", nullptr, file_.c_str()));
  EXPECT_EQ(Get("Sonvel", "Reverb"), "none");
  // A null key removes the section from its header up to the next header, so x=1 goes with
  // [Other].
  EXPECT_TRUE(WritePrivateProfileStringA("OTHER", nullptr, nullptr, file_.c_str()));
  EXPECT_EQ(
      ReadRaw(),
      "; written by hand\r\n[Sonvel]\r\nPlayRate=44100\r\n; keep me\r\nodd line\r\n\r\n[Third]\r\ny=2\r\n");
}

TEST_F(PrivateProfileTest, ReadsValuesAsWindowsDoes) {
  // The second [s] is never reached, because a lookup stops at the first header of that name; num
  // therefore reads as 12 and not 99.
  WriteRaw(
      "[s]\nquoted = \"a b\" \nspaced =   x y  \nempty=\nnum=12abc\nneg=-5\nplus=+7\nword=abc\n"
      "[s]\nnum=99\n");
  EXPECT_EQ(Get("s", "quoted"), "a b");
  EXPECT_EQ(Get("s", "spaced"), "x y");
  EXPECT_EQ(Get("s", "empty"), "");
  EXPECT_EQ(Get("s", "missing", "dflt  "), "dflt");  // trailing blanks of a default go
  EXPECT_EQ(Get("nosection", "num", nullptr), "");

  // Digits are read up to the first other character, so 12abc gives 12 and word gives 0. An empty
  // value counts as missing and yields the default 33, and -5 comes back as its unsigned wrap,
  // 4294967291.
  struct {
    const char* key;
    uint32_t expected;
  } cases[] = {{"num", 12}, {"neg", uint32_t(-5)}, {"plus", 7}, {"word", 0}, {"empty", 33}, {"missing", 33}};
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileIntA("S", c.key, 33, file_.c_str()), c.expected) << c.key;
}

TEST_F(PrivateProfileTest, ReadsWithoutFileAndCutsLongValues) {
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", -1, file_.c_str()), uint32_t(-1));
  EXPECT_EQ(Get("s", "k", "fallback"), "fallback");

  WriteRaw("[s]\nk=abcdef\njp=\xe3\x81\x82\xe3\x81\x84\n");
  // One of the four bytes is kept for the NUL, so three characters of abcdef fit.
  char out[4];
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", out, sizeof out, file_.c_str()), 3u);
  EXPECT_STREQ(out, "abc");
  // Never half a character: the second of the two three-byte characters does not fit.
  char jp[6];
  // Five bytes are left beside the NUL and the text needs six, so the cut falls back to 3, the end
  // of the first character.
  EXPECT_EQ(GetPrivateProfileStringA("s", "jp", "", jp, sizeof jp, file_.c_str()), 3u);
  EXPECT_STREQ(jp, "\xe3\x81\x82");
}

TEST_F(PrivateProfileTest, ListsSectionsAndKeys) {
  WriteRaw("[a]\nx=1\ny=2\n[b]\n");
  char out[64];
  uint32_t n = GetPrivateProfileStringA(nullptr, nullptr, "", out, sizeof out, file_.c_str());
  // The returned count is 4, for "a", "b" and the NUL after each; the closing NUL is not counted,
  // so n + 1 takes it in.
  EXPECT_EQ(std::string(out, n + 1), std::string("a\0b\0\0", 5));
  n = GetPrivateProfileStringA("A", nullptr, "", out, sizeof out, file_.c_str());
  EXPECT_EQ(std::string(out, n + 1), std::string("x\0y\0\0", 5));
}

TEST_F(PrivateProfileTest, ValueWithLineEndCannotAddLines) {
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "first\n[evil]\nk=2", file_.c_str()));
  EXPECT_EQ(ReadRaw(), "[s]\nk=first\n");
}

TEST_F(PrivateProfileTest, DeletingFromMissingFileCreatesNothing) {
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", nullptr, file_.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, file_.c_str()));
  EXPECT_FALSE(std::filesystem::exists(file_));
  // The folder cannot be opened for locking, so the write fails before any file is made.
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", (dir_ + "/no/such/dir.ini").c_str()));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKeysPerWriter = 200;  // the unoptimised instrumented build is some 15 times slower
#else
constexpr int kKeysPerWriter = 1000;
#endif

// Each write reads the file and renames a new one into place while holding the folder's lock.
// Without it a writer could put back a copy read before another's key was added, and that key
// would be gone.
TEST_F(PrivateProfileTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 8, kKeys = kKeysPerWriter;
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([this, w, &failed] {
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
        if (!WritePrivateProfileStringA("Shared", key.c_str(), std::to_string(k).c_str(), file_.c_str()))
          failed++;
      }
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(failed.load(), 0);
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      // The default -1 becomes 0xFFFFFFFF, which equals no k, so a lost key cannot pass as a
      // stored one.
      EXPECT_EQ(GetPrivateProfileIntA("Shared", key.c_str(), -1, file_.c_str()), uint32_t(k)) << key;
    }
  // No temporary file is left behind.
  int files = 0;
  // A leftover temporary would sit beside the ini as test.ini plus a random suffix and raise the
  // count to 2.
  for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Whatever else sits at the name, a reader gets its default at once and a writer is
// refused without creating or changing anything anywhere.
TEST_F(PrivateProfileTest, OnlyRegularFilesAreReadOrWritten) {
  const std::string fifo = dir_ + "/fifo.ini", folder = dir_ + "/folder.ini";
  const std::string dangling = dir_ + "/dangling.ini", target = dir_ + "/target.ini";
  const std::string link = dir_ + "/link.ini", real = dir_ + "/real.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(symlink(target.c_str(), dangling.c_str()), 0);
  std::ofstream(real) << "[s]\nk=1\n";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // Opening the FIFO for a plain read would wait for a writer, and /dev/zero never reaches an end,
  // so a reader that did not refuse them would hang here.
  for (const std::string& name : {fifo, folder, dangling, std::string("/dev/zero")}) {
    char out[16];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", out, sizeof out, name.c_str()), 4u) << name;
    EXPECT_STREQ(out, "dflt") << name;
  }
  // The working link appears only in this list: reads follow it, writes do not.
  for (const std::string& name : {fifo, folder, dangling, link}) {
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "2", name.c_str())) << name;
    EXPECT_NE(GetLastError(), 0u) << name;
  }
  struct stat st;
  // lstat looks at the name itself, so it fails only if nothing at all exists there.
  EXPECT_NE(lstat(target.c_str(), &st), 0) << "nothing created through the dangling link";
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 0, link.c_str()), 1u) << "its target unchanged, still read";
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A write goes through a temporary file, yet the ini ends with the permissions a write in
// place would leave: those of a new file of the user, or those the file had.
TEST_F(PrivateProfileTest, WrittenFileGetsTheModeOfANewFileOrKeepsItsOwn) {
  // mkstemp creates its file with mode 0600, so without the fchmod before the rename a 0644 ini
  // would come out closed to other users.
  for (const SavedModeCase& c : kSavedModeCases)
    EXPECT_EQ(ModeAfterSave(c, file_, "[s]\nk=1\n",
                            [&] { return WritePrivateProfileStringA("s", "k", "2", file_.c_str()); }),
              int(c.after))
        << c.what;
}

}  // namespace
