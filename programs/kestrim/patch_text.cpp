// Code-page conversions of the patch editor's texts.
#include "programs/kestrim/patch_text.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/base.h"

std::string ActivePageText(std::string_view utf8) {
  if (ActiveCodePage() != CodePage::Cp932) return std::string(utf8);
  std::string out;
  // Text that CP932 cannot hold comes back as the UTF-8 it was.
  return EncodeCp932(utf8, out) ? out : std::string(utf8);
}

std::string ShownText(std::string_view fieldBytes) {
  if (ActiveCodePage() == CodePage::Cp932) return std::string(fieldBytes);
  return DecodeForDisplay(fieldBytes);
}

std::string FieldText(std::string_view activePageText, size_t width) {
  std::string bytes;
  if (ActiveCodePage() == CodePage::Cp932) {
    bytes = std::string(activePageText);
  } else if (!EncodeCp932(activePageText, bytes)) {
    return std::string(
        activePageText.substr(0, CutToCharBoundary(activePageText.data(), activePageText.size(), width)));
  }
  // CP932 lead bytes take a trail byte with them.
  size_t n = 0;
  while (n < bytes.size()) {
    const unsigned char c = bytes[n];
    const size_t step = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
    // Stops before a character that would cross the width, and before a lead byte whose trail byte
    // is missing at the end. Three two-byte characters with width 5: n goes 0, 2, 4, then 4 + 2 >
    // 5 ends the loop and 4 bytes are kept.
    if (n + step > width || n + step > bytes.size()) break;
    n += step;
  }
  bytes.resize(n);
  return bytes;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring vsnprintf uses up args, so the writing call needs its own copy, taken
  // beforehand.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(size_t(n));
  }
  va_end(again);
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

size_t Utf8Prefix(std::string_view text, size_t characters) {
  size_t i = 0, seen = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stopping only at the next character's first byte keeps the trail bytes of the last one:
      // for "éa" and 1 character, i passes both bytes of é and 2 is returned.
      if (seen == characters) break;
      ++seen;
    }
  }
  return i;
}
