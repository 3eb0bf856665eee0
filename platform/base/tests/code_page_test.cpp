#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/base.h"

namespace {

struct CodePageScope {
  explicit CodePageScope(CodePage page) { SetActiveCodePageForTesting(page); }
  ~CodePageScope() { SetActiveCodePageForTesting(CodePage::Utf8); }
};

TEST(CodePage, Cp932LeadBytes) {
  CodePageScope scope(CodePage::Cp932);
  for (int c = 0; c < 256; ++c) {
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(c)), lead) << c;
  }
  EXPECT_EQ(CharLength("\x95\x5C"), 2u);
  EXPECT_EQ(CharLength("\x95"), 1u);  // lead byte at the end: never past the NUL
  EXPECT_EQ(CharLength("\xB1"), 1u);  // half-width kana are single bytes
  EXPECT_EQ(LeadByteLength(0x95), 2u);
  EXPECT_EQ(LeadByteLength(0xB1), 1u);
}

TEST(CodePage, CutsOnCharacterBoundaries) {
  struct Case {
    CodePage page;
    const char* text;
    size_t max;
    size_t expected;
  } cases[] = {
      {CodePage::Cp932, "ab\x95\x5C", 3, 2},  // would split the double-byte character
      {CodePage::Cp932, "ab\x95\x5C", 4, 4},
      {CodePage::Cp932, "ab\x95", 10, 2},  // a lone lead byte at the end is no character
      {CodePage::Cp932, "\xB1\xB2\xB3", 2, 2},
      {CodePage::Utf8, "a\xe3\x81\x82z", 3, 1},  // three-byte character
      {CodePage::Utf8, "a\xe3\x81\x82z", 4, 4},
      {CodePage::Utf8, "a\xe3\x81", 10, 1},  // sequence cut off by the end
      {CodePage::Utf8, "a\xff\xfe", 2, 2},   // malformed bytes count one by one
      {CodePage::Utf8, "abc", 0, 0},
  };
  for (const Case& c : cases) {
    CodePageScope scope(c.page);
    EXPECT_EQ(CutToCharBoundary(c.text, std::strlen(c.text), c.max), c.expected) << c.text << " " << c.max;
  }
}

TEST(CodePage, Utf8StepsOverWholeSequences) {
  CodePageScope scope(CodePage::Utf8);
  EXPECT_TRUE(IsLeadByte(0xE3));
  EXPECT_FALSE(IsLeadByte(0x81));  // a continuation byte starts nothing
  EXPECT_FALSE(IsLeadByte('\\'));
  EXPECT_EQ(CharLength("\xe3\x81\x82"), 3u);
  EXPECT_EQ(CharLength("\xe3\x81"), 1u);
  EXPECT_EQ(CharLength("\xe3\x41\x42"), 1u);
  EXPECT_EQ(LeadByteLength(0xF0), 4u);
  EXPECT_EQ(LeadByteLength(0xBF), 1u);
}

TEST(CodePage, DecodesFileTextForDisplay) {
  EXPECT_EQ(DecodeForDisplay("plain \xe3\x81\x82"), "plain \xe3\x81\x82");
  EXPECT_EQ(DecodeForDisplay("\x83\x65\x83\x58\x83\x67"), "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88");  // テスト
  EXPECT_EQ(DecodeForDisplay("caf\xe9"), "caf\xc3\xa9");                    // not CP932 either: Latin-1
  EXPECT_EQ(DecodeForDisplay("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xc2\x80");  // a surrogate is not UTF-8
  // Valid CP932 too, but only as second-level kanji: a Latin-1 name.
  EXPECT_EQ(DecodeForDisplay("Sp\xe5r"), "Sp\xc3\xa5r");
  // With first-level kanji beside it, a second-level one stays Japanese: 漢字鮃.
  EXPECT_EQ(DecodeForDisplay("\x8a\xbf\x8e\x9a\xe9\xb7"), "\xe6\xbc\xa2\xe5\xad\x97\xe9\xae\x83");
  EXPECT_EQ(DecodeForDisplay("\xcb\xdf\xb1\xc9"),
            "\xef\xbe\x8b\xef\xbe\x9f\xef\xbd\xb1\xef\xbe\x89");  // ﾋﾟｱﾉ
}

}  // namespace
