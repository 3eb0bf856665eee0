/*
 * Exercises the runtime layer against real threads, heap counters and files: thread start and
 * bounded waits, owned string lists, line-wise text files, and a backwards character search that
 * knows code pages. The file tests share a fixture that writes exact bytes into a scratch folder,
 * opens them through TextFile and compares lines, results and bytes on disk. The active code page
 * is process-wide test state, so the table-driven cases that depend on it set it for one loop pass
 * and put it back. The rounding check relies on running before anything changes the mode.
 */
#include "engine/runtime/runtime.h"

#include <fenv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/tests/helpers/scratch_files.h"
#include "heap_internal.h"

namespace {

// Holds a code page for one scope. The destructor sets Utf8, not the page that was active before,
// so nested scopes would not restore the outer one. Being a destructor, it also runs when a failed
// ASSERT returns early.
struct CodePageScope {
  explicit CodePageScope(CodePage page) { SetActiveCodePageForTesting(page); }
  ~CodePageScope() { SetActiveCodePageForTesting(CodePage::Utf8); }
};

// ---- start-up and threads ------------------------------------------------------------

// Runs first: nothing has touched the rounding mode since the program started.
TEST(RuntimeStartup, ProgramRunsWithTruncatingRounding) { EXPECT_EQ(fegetround(), FE_TOWARDZERO); }

// Shared by the test and the thread through a raw pointer, hence the atomics. It must outlive the
// thread, which keeps polling release. rounding stays -1 until the thread has stored its mode.
struct Worker {
  std::atomic<bool> release{false};
  std::atomic<int> rounding{-1};
};

// Stores the rounding mode before it starts polling, so the value is there once the thread has
// ended. The exit code 7 is told apart from STILL_ACTIVE, which is what a running thread reports.
uint32_t RunUntilReleased(void* p) {
  Worker* w = static_cast<Worker*>(p);
  w->rounding = fegetround();
  while (!w->release) Sleep(1);
  return 7;
}

TEST(EngineThreads, BoundedWaitReturnsWhileTheThreadRuns) {
  const int saved = fegetround();
  fesetround(FE_TONEAREST);  // a new thread would inherit this; StartThread must not
  Worker w;
  ThreadHandle t = StartThread(RunUntilReleased, &w, THREAD_PRIORITY_NORMAL);
  // Put back before the ASSERT, so a failed start cannot leave the test thread rounding to nearest
  // for later tests.
  fesetround(saved);
  ASSERT_NE(t, nullptr);

  const auto start = std::chrono::steady_clock::now();
  WaitThreadExit(t, 120);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The lower bound leaves 5 ms of slack for timer granularity. The worker cannot end before
  // release is set, so a return here comes from the timeout.
  EXPECT_GE(waited.count(), 115);
  EXPECT_LT(waited.count(), 1000);
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // Must come before the wait with -1, as the worker loops until it sees this.
  w.release = true;
  WaitThreadExit(t, -1);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(w.rounding, FE_TOWARDZERO);
  CloseThreadHandle(t);
  WaitThreadExit(nullptr, 100);  // nothing to wait for
}

// ---- string lists --------------------------------------------------------------------

TEST(StringList, GrowsBy256AndOwnsCopies) {
  // Taken before the first Add, so that the counters at the end show whether both lists gave back
  // their memory.
  const HeapStatistics start = GetHeapStatistics();
  StringList list;
  char text[32];
  for (int i = 0; i < 257; ++i) {
    std::snprintf(text, sizeof text, "song%03d.mid", i);
    list.Add(text);
    // The 256th string (i = 255) still fits the first block; the 257th (i = 256) takes the
    // capacity to 512. The text buffer is overwritten on each pass, so items[0] keeps its name
    // only if Add copied it.
    EXPECT_EQ(list.capacity, i < 256 ? 256 : 512) << i;
  }
  EXPECT_EQ(list.count, 257);
  EXPECT_STREQ(list.items[0], "song000.mid");
  EXPECT_STREQ(list.items[256], "song256.mid");
  EXPECT_EQ(list.items[257], nullptr);

  StringList copy;
  // Gives Assign something to replace: the count must then be 257, not 258.
  copy.Add("replaced");
  copy.Assign(list);
  EXPECT_EQ(copy.count, 257);
  EXPECT_NE(copy.items[5], list.items[5]);
  EXPECT_STREQ(copy.items[5], "song005.mid");

  list.Clear();
  copy.Clear();
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(GetHeapStatistics().chunks, start.chunks);
  EXPECT_EQ(GetHeapStatistics().largeBlocks, start.largeBlocks);
}

TEST(StringList, SlotsAndPlayListReset) {
  StringList slots;
  char** a = slots.InitSlots(3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(slots.count, 3);
  // Slots are sized exactly, not in steps of 256, and valid indexes are 0 to 2; SetAt answers null
  // outside them.
  EXPECT_EQ(slots.capacity, 3);
  EXPECT_TRUE(a[0] == nullptr && a[1] == nullptr && a[2] == nullptr);
  EXPECT_STREQ(slots.SetAt(1, "b.mid"), "b.mid");
  EXPECT_EQ(slots.SetAt(3, "x"), nullptr);
  EXPECT_EQ(slots.SetAt(-1, "x"), nullptr);
  slots.Clear();

  const HeapStatistics start = GetHeapStatistics();
  PlayList play;
  EXPECT_EQ(play.Reset(0), nullptr);
  EXPECT_EQ(play.shuffle, nullptr);
  EXPECT_EQ(GetHeapStatistics().chunks, start.chunks);

  ASSERT_NE(play.Reset(5), nullptr);
  ASSERT_NE(play.shuffle, nullptr);
  EXPECT_EQ(play.shuffle->count, 5);
  EXPECT_EQ(play.shuffle->remaining, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(play.shuffle->played[i], 0);
  // Moved off 0 so that the check after Clear proves a reset.
  play.current = 3;
  play.Clear();
  EXPECT_EQ(play.current, 0);
  EXPECT_EQ(play.shuffle, nullptr);
  EXPECT_EQ(play.list.count, 0);
}

// ---- text files ----------------------------------------------------------------------

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps CR and LF as given. The temporary stream closes at the end of the
    // statement, so the bytes are written before the path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Returns an empty string for a missing file as well as for an empty one.
  std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ScratchFolder scratch_;
  // Has to stay below scratch_: members are initialised in declaration order, and this one reads
  // the folder's path.
  const std::string dir_ = scratch_.path();
};

struct Line {
  std::string text;
  int result;
};

// Keeps the line that came with result 0, since a last line without LF carries text. The guard
// ends the loop should ReadLine never return 0.
std::vector<Line> ReadAll(TextFile& f, size_t size) {
  std::vector<Line> lines;
  std::vector<char> buffer(size);
  for (int guard = 0; guard < 1000; ++guard) {
    const int r = f.ReadLine(buffer.data(), size);
    lines.push_back({buffer.data(), r});
    if (!r) break;
  }
  return lines;
}

// EXPECT_EQ on vectors of Line needs this operator, and the one below makes failures readable.
bool operator==(const Line& a, const Line& b) { return a.text == b.text && a.result == b.result; }
std::ostream& operator<<(std::ostream& o, const Line& l) {
  return o << "{\"" << l.text << "\", " << l.result << "}";
}

TEST_F(TextFileTest, ReadsLinesWithTheirEnds) {
  const std::string longLine(600, 'x');  // spans several buffer fills
  // The literal is split after \xFF because the following b is a hex digit and would become part
  // of the escape.
  struct {
    std::string bytes;
    std::vector<Line> lines;
  } cases[] = {
      {"one\r\ntwo\nthree", {{"one", 1}, {"two", 1}, {"three", 0}}},  // last line without LF: result 0
      {"a\n\nb\n", {{"a", 1}, {"", 1}, {"b", 1}, {"", 0}}},
      {"a\xFF"
       "b\r\r\n",
       {{"a", 1}, {"b\r", 1}, {"", 0}}},  // 0xFF ends a line; one CR goes
      {longLine + "\nend", {{longLine, 1}, {"end", 0}}},
      {"", {{"", 0}}},
  };
  for (const auto& c : cases) {
    TextFile f;
    ASSERT_EQ(f.Open(Make("lines.txt", c.bytes).c_str(), kTextRead), 1);
    EXPECT_EQ(ReadAll(f, 1024), c.lines) << c.bytes;
  }
}

// A line longer than the buffer is refused whole and marked, in any code page; none of
// its tail is read as a line of its own.
TEST_F(TextFileTest, LongLinesAreRefusedWhole) {
  // size counts the terminator: 5 holds "abcd" and its NUL. In "abcd\rx" the CR is not followed by
  // LF, so it counts as text and the line is too long. lines and tooLong run in parallel, one
  // entry per ReadLine call.
  struct {
    CodePage page;
    std::string bytes;
    size_t size;
    std::vector<Line> lines;
    std::vector<bool> tooLong;
  } cases[] = {
      {CodePage::Utf8, "abcdefghij\nk", 5, {{"", 1}, {"k", 0}}, {true, false}},
      {CodePage::Utf8, "abcd\n", 5, {{"abcd", 1}, {"", 0}}, {false, false}},      // exactly full
      {CodePage::Utf8, "abcd\r\nx", 5, {{"abcd", 1}, {"x", 0}}, {false, false}},  // its CR LF too
      {CodePage::Utf8, "abcd\rx\n", 5, {{"", 1}, {"", 0}}, {true, false}},
      {CodePage::Utf8, "ab\xe3\x81\x82z\nq", 4, {{"", 1}, {"q", 0}}, {true, false}},
      {CodePage::Cp932,
       "ab\x95\x5C"
       "c\n",
       4,
       {{"", 1}, {"", 0}},
       {true, false}},
      {CodePage::Utf8, "xyz", 1, {{"", 0}}, {true}},  // no room at all, and no line end
  };
  for (const auto& c : cases) {
    CodePageScope scope(c.page);
    TextFile f;
    ASSERT_EQ(f.Open(Make("long.txt", c.bytes).c_str(), kTextRead), 1);
    std::vector<char> buffer(c.size);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const int r = f.ReadLine(buffer.data(), c.size);
      EXPECT_EQ(r, c.lines[i].result) << c.bytes << " line " << i;
      EXPECT_EQ(std::string(buffer.data()), c.lines[i].text) << c.bytes << " line " << i;
      // The mark belongs to the latest call: after a refused line, the next one that fits must
      // read false again.
      EXPECT_EQ(f.lineTooLong, c.tooLong[i]) << c.bytes << " line " << i;
    }
  }
}

TEST_F(TextFileTest, OpenFlagsAndWritingWithCrLf) {
  const std::string path = dir_ + "/out.m3u";
  TextFile f;
  // Clears any older error, so the code checked below must come from this Open.
  SetLastError(0);
  EXPECT_EQ(f.Open(path.c_str(), kTextWrite), 0);  // must exist without the create flag
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(f.Open(path.c_str(), kTextWrite | kTextCreate), 1);
  // Nine characters go in and each of the two LFs gains a CR; the result counts the 11 bytes
  // written.
  EXPECT_EQ(f.WriteText("#\n# list\n"), 11);
  EXPECT_EQ(f.Write("a.mid", 5), 5);
  f.Close();
  EXPECT_EQ(Contents(path), "#\r\n# list\r\na.mid");

  ASSERT_EQ(f.Open(path.c_str(), kTextWrite | kTextCreate | kTextOpenAlways), 1);  // keeps the contents
  f.Close();
  EXPECT_EQ(Contents(path), "#\r\n# list\r\na.mid");
  ASSERT_EQ(f.Open(path.c_str(), kTextWrite | kTextCreate), 1);  // starts anew
  f.Close();
  EXPECT_EQ(Contents(path), "");
}

TEST_F(TextFileTest, PathIsFullAndResolvedIgnoringCase) {
  Make("List.TXT", "x\ny");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  TextFile f;
  // The result is checked only after changing back, so a failure cannot strand the process in the
  // scratch folder. No folder "sub" exists, so "sub\.." has to be cancelled in the text of the
  // path.
  const int opened = f.Open(".\\sub\\..\\list.txt", kTextRead);
  ASSERT_EQ(chdir(old), 0);
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(std::string(f.GetPath()), dir_ + "/List.TXT");

  // Read takes what ReadLine buffered ahead first.
  char line[8];
  EXPECT_EQ(f.ReadLine(line, sizeof line), 1);
  // Zeroed so that the single byte read is terminated for the string comparison.
  char rest[8] = {};
  EXPECT_EQ(f.Read(rest, sizeof rest), 1);
  EXPECT_STREQ(rest, "y");

  EXPECT_EQ(f.Open((dir_ + "/" + std::string(5000, 'n')).c_str(), kTextRead), 0);
}

TEST_F(TextFileTest, WriterHasTheFileAloneReadersShare) {
  const std::string path = Make("shared.txt", "x\n");
  TextFile reader1, reader2, writer;
  ASSERT_EQ(reader1.Open(path.c_str(), kTextRead), 1);
  EXPECT_EQ(reader2.Open(path.c_str(), kTextRead), 1);  // a list may include itself
  EXPECT_EQ(writer.Open(path.c_str(), kTextWrite | kTextCreate), 0);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Contents(path), "x\n");  // a refused writer cut nothing
  reader1.Close();
  reader2.Close();
  // The same call that was refused succeeds once both readers are closed.
  EXPECT_EQ(writer.Open(path.c_str(), kTextWrite | kTextCreate), 1);
}

// ---- character search ------------------------------------------------------------------

TEST(FindLastMbcsChar, WalksByCharacters) {
  // c is a character code, for double-byte characters lead byte first: 0x955C is 0x95 then 0x5C.
  // expected counts bytes, so the backslash after the two-byte UTF-8 letter is at 2. In "dir\"
  // plus 0x95 0x5C a plain byte search would answer 5 instead of 3.
  struct {
    CodePage page;
    const char* text;
    unsigned int c;
    int expected;  // offset, -1 = none
  } cases[] = {
      {CodePage::Cp932, "a\\b\\c", '\\', 3},
      {CodePage::Cp932, "dir\\\x95\x5C", '\\', 3},  // 0x5C as trail byte is no backslash
      {CodePage::Cp932, "\x95\x5C", '\\', -1},
      {CodePage::Cp932, "ab\x95", '\\', -1},  // lone lead byte at the end
      {CodePage::Cp932, "a\\\x95", '\\', 1},  // ... ends the walk, earlier matches stay
      {CodePage::Cp932, "x\x95\x5Cy\x95\x5C", 0x955C, 4},
      {CodePage::Cp932, "\xB1\\", '\\', 1},  // half-width kana are single bytes
      {CodePage::Utf8, "\xc3\xbc\\x", '\\', 2},
      {CodePage::Utf8, "a/b", '\\', -1},
      {CodePage::Utf8, "", '\\', -1},
  };
  for (const auto& c : cases) {
    CodePageScope scope(c.page);
    const char* found = FindLastMbcsChar(c.text, c.c);
    EXPECT_EQ(found ? int(found - c.text) : -1, c.expected) << c.text;
  }
  EXPECT_EQ(FindLastMbcsChar(nullptr, '\\'), nullptr);
}

}  // namespace
