// The one place that knows how the active code page forms characters: CP932 lead and
// trail bytes, or whole UTF-8 sequences. Everything that cuts, walks or searches text
// bytes goes through here.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <atomic>
#include <cstring>

#include "platform/base/base.h"

namespace {

// 0 = not decided yet, else CodePage + 1.
std::atomic<int> activePage{0};

CodePage PageFromLocale() {
  // Read the charset of the user's locale without changing the process's own locale.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (!loc) return CodePage::Utf8;
  const char* charset = nl_langinfo_l(CODESET, loc);
  CodePage page = CodePage::Utf8;
  if (charset) {
    static const char* const kCp932Names[] = {"SHIFT_JIS", "SHIFT-JIS",   "SJIS",
                                              "CP932",     "WINDOWS-31J", "MS932"};
    for (const char* name : kCp932Names)
      if (strcasecmp(charset, name) == 0) page = CodePage::Cp932;
  }
  freelocale(loc);
  return page;
}

bool IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length a UTF-8 lead byte announces; 1 for everything that does not start a sequence.
size_t Utf8Announced(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 1;
}

// Length of the character at p with avail bytes present. May exceed avail when the
// character is cut off by the end of the bytes; a malformed sequence counts as one byte.
size_t LengthWithin(const char* p, size_t avail) {
  const unsigned char c = static_cast<unsigned char>(p[0]);
  if (c < 0x80) return 1;
  if (ActiveCodePage() == CodePage::Cp932) return IsCp932Lead(c) ? 2 : 1;
  size_t n = Utf8Announced(c);
  for (size_t i = 1; i < n && i < avail; ++i)
    if (!IsContinuation(static_cast<unsigned char>(p[i]))) return 1;
  return n;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8Announced(c);
    if (n == 1 || i + n > s.size()) return false;
    const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (!IsContinuation(c1)) return false;
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 > 0x8F))
      return false;
    for (size_t k = 2; k < n; ++k)
      if (!IsContinuation(static_cast<unsigned char>(s[i + k]))) return false;
    i += n;
  }
  return true;
}

// One whole conversion; false when any of the input has no form in the other code page.
bool Convert(const char* to, const char* from, std::string_view in, size_t growth, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  out.assign(in.size() * growth + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == size_t(-1) || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

bool DecodeCp932(std::string_view in, std::string& out) { return Convert("UTF-8", "CP932", in, 3, out); }

std::string DecodeLatin1(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  for (char ch : in) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

CodePage ActiveCodePage() {
  int page = activePage.load(std::memory_order_relaxed);
  if (page == 0) {
    int decided = int(PageFromLocale()) + 1;
    // A concurrent first call decides the same; a test override wins over both.
    activePage.compare_exchange_strong(page, decided, std::memory_order_relaxed);
    page = activePage.load(std::memory_order_relaxed);
  }
  return CodePage(page - 1);
}

void SetActiveCodePageForTesting(CodePage page) {
  activePage.store(int(page) + 1, std::memory_order_relaxed);
}

bool IsLeadByte(unsigned char c) {
  if (c < 0x80) return false;
  if (ActiveCodePage() == CodePage::Cp932) return IsCp932Lead(c);
  return Utf8Announced(c) > 1;
}

size_t LeadByteLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (ActiveCodePage() == CodePage::Cp932) return IsCp932Lead(c) ? 2 : 1;
  return Utf8Announced(c);
}

size_t CharLength(const char* p) {
  // Paths and lines are mostly ASCII, and walked a character at a time.
  if (static_cast<unsigned char>(p[0]) < 0x80) return 1;
  // strnlen stops at the terminator, so a NUL inside a sequence is never stepped over.
  const size_t avail = strnlen(p, 4);
  const size_t n = LengthWithin(p, avail);
  return n <= avail ? n : 1;
}

size_t CutToCharBoundary(const char* text, size_t len, size_t maxBytes) {
  const size_t limit = len < maxBytes ? len : maxBytes;
  size_t pos = 0;
  while (pos < limit) {
    // A character cut off by the end of the bytes counts as not fitting.
    const size_t n = LengthWithin(text + pos, len - pos);
    if (pos + n > limit) break;
    pos += n;
  }
  return pos;
}

namespace {

// Latin-1's accented small letters (0xE0-0xFF) are CP932 lead bytes of the second kanji
// level, the extensions and the user-defined area; a Japanese text nearly always has some
// character of the first rows (symbols, kana, first-level kanji: leads 0x81-0x9F). A CP932
// reading whose every double-byte character comes from the high leads alone ("Sp\xE5r" is
// one such) is taken for Latin-1. Half-width katakana (single bytes) keep the CP932 reading.
bool OnlyHighCp932Leads(std::string_view bytes) {
  bool high = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b >= 0x81 && b <= 0x9F) || b >= 0xE0) {
      if (b < 0xE0) return false;
      high = true;
      ++i;  // its trail byte
    }
  }
  return high;
}

}  // namespace

std::string DecodeForDisplay(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  if (!OnlyHighCp932Leads(bytes) && DecodeCp932(bytes, out)) return out;
  return DecodeLatin1(bytes);
}

bool EncodeCp932(std::string_view utf8, std::string& out) { return Convert("CP932", "UTF-8", utf8, 2, out); }
