/*
 * Checks what the engine tells its user: message boxes, the status text and the window title. The
 * fixture puts a capture sink in the place of real windows; a test then sets the global Engine's
 * level, calls its reporting methods and compares what reached the sink and StatusText. Engine is
 * shared by the tests, so the fixture saves its settings and puts them back. The standard error
 * test does without the fixture, because it needs the sink used when none is set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/tests/helpers/capture_sink.h"

namespace {

// The destructor selects Utf8 whatever page was active before, so a scope inside another would end
// the outer one's page as well.
struct CodePageScope {
  explicit CodePageScope(CodePage page) { SetActiveCodePageForTesting(page); }
  ~CodePageScope() { SetActiveCodePageForTesting(CodePage::Utf8); }
};

// Length and limit are both the full size, so the cut returns less only when the string ends
// inside a character.
bool IsWholeUtf8(const std::string& s) { return CutToCharBoundary(s.data(), s.size(), s.size()) == s.size(); }

std::string Repeat(const char* piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLevel_ = Engine.MessageLevel;
    savedOwner_ = Engine.OwnerWindow;
    Engine.StatusText[0] = '\0';
    Engine.TitleSuffix = nullptr;
    Engine.OwnerWindow = &owner_;
  }
  // TitleSuffix and PlayerThread may point at locals of the finished test, so they must be null
  // before the next one starts.
  void TearDown() override {
    Engine.MessageLevel = savedLevel_;
    Engine.OwnerWindow = savedOwner_;
    Engine.StatusText[0] = '\0';
    Engine.TitleSuffix = nullptr;
    Engine.PlayerThread = nullptr;
    Engine.PlayList.Clear();
  }

  ScopedCaptureSink capture_;
  int owner_ = 0;
  int savedLevel_;
  void* savedOwner_;
};

// A box needs a level no higher than MessageLevel, and of the shown messages only those of level 2
// add to the status text: {3, 2} gives a box and ":warn 2", {3, 3} a box alone, {2, 3} neither.
TEST_F(MessagesTest, LevelsDecideBoxesAndStatusText) {
  struct {
    int messageLevel;
    int level;
    bool box;
    const char* status;
  } cases[] = {
      {2, 3, false, ""}, {2, 2, true, ":warn 2"}, {2, 1, true, ""},  {3, 3, true, ""},
      {0, 1, false, ""}, {-1, 1, false, ""},      {1, 2, false, ""}, {3, 2, true, ":warn 2"},
  };
  for (const auto& c : cases) {
    capture_.sink.Clear();
    Engine.StatusText[0] = '\0';
    Engine.MessageLevel = c.messageLevel;
    Engine.Message(c.level, "warn %d", 2);
    const auto boxes = capture_.sink.Boxes();
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << c.messageLevel << "/" << c.level;
    if (c.box) {
      EXPECT_EQ(boxes[0].text, "warn 2");  // the status text's ':' is not in the box
      EXPECT_EQ(boxes[0].caption, velmo::Build::kName);
      EXPECT_EQ(boxes[0].owner, &owner_);
    }
    EXPECT_STREQ(Engine.StatusText, c.status) << c.messageLevel << "/" << c.level;
  }
}

TEST_F(MessagesTest, RepeatsOfOneTextAreHeldBackAndCountedAtTheScopesEnd) {
  Engine.MessageLevel = 2;
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& box : capture_.sink.Boxes()) out.push_back(box.text);
    return out;
  };
  {
    MessageRepeatScope file;
    for (int i = 0; i < 6; ++i) {
      // Were each inner scope to count for itself, its one message would be the first every time
      // and all six would be shown.
      MessageRepeatScope inner;  // the outermost scope counts
      Engine.Message(2, "bad byte at %d", 7);
    }
    Engine.Message(1, "other");
    Engine.Message(3, "bad byte at %d", 7);  // not shown at this level, so not counted
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"bad byte at 7", "bad byte at 7", "bad byte at 7", "other"}));
    EXPECT_STREQ(Engine.StatusText, ":bad byte at 7:bad byte at 7:bad byte at 7");
  }
  // Six calls less the three shown leave 3. The scope adds this line as it closes, so it is
  // checked after the brace. Counting the level 3 message would have given 4.
  EXPECT_EQ(texts().back(), "bad byte at 7 (同じメッセージがさらに 3 回)");
  // Outside a scope every message is shown.
  capture_.sink.Clear();
  for (int i = 0; i < 5; ++i) Engine.Message(1, "again");
  EXPECT_EQ(texts().size(), 5u);
}

// At level 0 an error box still appears, although an ordinary message of level 1 does not; at -1
// errors and status text are both dropped.
TEST_F(MessagesTest, ErrorBoxesAndStatusTextWhenSilent) {
  Engine.MessageLevel = 0;
  Engine.ErrorBox("Sonvel 再生メモリ不足です");
  EXPECT_EQ(capture_.sink.BoxTexts(), std::vector<std::string>{"Sonvel 再生メモリ不足です"});

  capture_.sink.Clear();
  Engine.MessageLevel = -1;
  Engine.ErrorBox("not shown");
  Engine.AppendStatus(":not kept");
  EXPECT_TRUE(capture_.sink.Boxes().empty());
  EXPECT_STREQ(Engine.StatusText, "");
}

TEST_F(MessagesTest, StatusTextTakesAllOrNothing) {
  Engine.MessageLevel = 3;
  const std::string first(500, 'a');
  EXPECT_EQ(Engine.AppendStatus(first.c_str()), Engine.StatusText);
  Engine.AppendStatus("0123456789AB");  // 512 in all: does not fit, nothing of it is added
  EXPECT_EQ(std::strlen(Engine.StatusText), 500u);
  Engine.AppendStatus("0123456789A");  // 511
  EXPECT_EQ(std::strlen(Engine.StatusText), 511u);
}

TEST_F(MessagesTest, LongMessagesAreCutOnCharacterBoundaries) {
  Engine.MessageLevel = 3;
  const std::string text = Repeat("あ", 400);  // 1200 bytes
  Engine.Message(1, "%s", text.c_str());
  const auto boxes = capture_.sink.BoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].size(), 1023u / 3 * 3);
  EXPECT_TRUE(IsWholeUtf8(boxes[0]));

  {
    CodePageScope scope(CodePage::Cp932);
    capture_.sink.Clear();
    const std::string sjis = Repeat("\x95\x5C", 600);  // the limit falls inside a character
    Engine.Message(1, "%s", sjis.c_str());
    ASSERT_EQ(capture_.sink.Boxes().size(), 1u);
    // Two-byte characters cannot fill 1023 bytes, so the cut falls back to 1022, which is 511
    // characters.
    EXPECT_EQ(capture_.sink.BoxTexts()[0].size(), 1022u);
  }
}

TEST_F(MessagesTest, TitleIsNameStatusAndSuffix) {
  Engine.MessageLevel = 3;
  Engine.AppendStatus(":GS");
  Engine.TitleSuffix = " - Player";
  Engine.UpdateTitle();
  EXPECT_EQ(capture_.sink.LastTitle(), std::string(Engine.DefaultTitle) + ":GS - Player");

  // With a player running the entry is not read again; the name is what follows the
  // last separator.
  int running = 0;
  // A non-null handle is enough to count as running; the address of a local serves.
  Engine.PlayerThread = reinterpret_cast<ThreadHandle>(&running);
  Engine.PlayList.list.Add("C:\\music\\town.mid");
  Engine.PlayList.list.Add("/home/me/songs/field.mid");
  Engine.PlayList.list.Add("plain.mid");
  const char* expected[] = {"town.mid:GS - Player", "field.mid:GS - Player", "plain.mid:GS - Player"};
  for (int i = 0; i < 3; ++i) {
    Engine.PlayList.current = i;
    Engine.UpdateTitle();
    EXPECT_EQ(capture_.sink.LastTitle(), expected[i]);
  }
  Engine.PlayList.current = 7;  // no such entry
  Engine.UpdateTitle();
  EXPECT_EQ(capture_.sink.LastTitle(), std::string(Engine.DefaultTitle) + ":GS - Player");

  CodePageScope scope(CodePage::Cp932);
  // The current entry is still 7 before this; the expected title relies on Clear making the first
  // entry current again.
  Engine.PlayList.Clear();
  Engine.PlayList.list.Add("dir\\\x95\x5C.mid");  // trail byte 0x5C is no separator
  Engine.UpdateTitle();
  EXPECT_EQ(capture_.sink.LastTitle(), "\x95\x5C.mid:GS - Player");
}

TEST_F(MessagesTest, OverlongTitleIsCutToFit) {
  Engine.MessageLevel = 3;
  Engine.AppendStatus(Repeat("い", 150).c_str());  // 450 bytes
  const std::string suffix = Repeat("う", 200);    // 600 bytes
  Engine.TitleSuffix = suffix.c_str();
  Engine.UpdateTitle();
  const std::string title = capture_.sink.LastTitle();
  // At most 783 bytes fit, and stepping back from the middle of a three-byte character costs up to
  // two, hence 781.
  EXPECT_LE(title.size(), 783u);
  EXPECT_GE(title.size(), 781u);
  EXPECT_TRUE(IsWholeUtf8(title));
  EXPECT_EQ(title.compare(0, std::strlen(Engine.DefaultTitle), Engine.DefaultTitle), 0);
}

TEST(MessageSink, StandardErrorByDefault) {
  SetMessageSink(nullptr);
  const int saved = Engine.MessageLevel;
  Engine.MessageLevel = 1;
  ::testing::internal::CaptureStderr();
  Engine.Message(1, "%s が見つかりません", "a.pat");
  // The exact comparison below would show anything this call printed.
  Engine.UpdateTitle();  // no title on standard error
  const std::string printed = ::testing::internal::GetCapturedStderr();
  Engine.MessageLevel = saved;
  EXPECT_EQ(printed, std::string(velmo::Build::kName) + ": a.pat が見つかりません\n");
}

}  // namespace
