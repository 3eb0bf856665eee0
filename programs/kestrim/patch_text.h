// Text of the patch editor's reports and fields: the suite's UTF-8 literals in the active
// code page, patch text fields (CP932 bytes) for display, and text stored into a field.
// Pure functions; any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The literal in the active code page (CP932 when that is active, else as it stands).
std::string ActivePageText(std::string_view utf8);
// A patch's text field as the active code page shows it: the bytes themselves under CP932,
// else decoded for display.
std::string ShownText(std::string_view fieldBytes);
// Text for a patch's text field: CP932, cut to at most `width` bytes on a character boundary
// (the bytes as they stand when CP932 has no form for them).
std::string FieldText(std::string_view activePageText, size_t width);
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Characters of UTF-8 text, and the bytes of its first `characters` characters.
size_t Utf8Length(std::string_view text);
size_t Utf8Prefix(std::string_view text, size_t characters);
