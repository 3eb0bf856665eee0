// Resources that an installer writes into a library file: a fixed-size slot in the
// library's data, found in the file by its marker and patched in the installed copy
// (written to a temporary file beside it and renamed, never changed in place). The
// library reads its slot as ordinary data once loaded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kResourceMarkerBytes = 16;
constexpr size_t kResourceSlotBytes = 4096;

// One slot: its marker names the resource ("VELMO-RCDATA-100" for the driver path).
struct ResourceSlot {
  char marker[kResourceMarkerBytes];
  char data[kResourceSlotBytes];  // NUL-terminated text, empty when nothing was written
};

// Writes data (at most kResourceSlotBytes - 1 bytes, a NUL after it) into the slot with
// the marker in file. False (the file unchanged) when the file has no such slot, more
// than one, or cannot be rewritten.
bool WriteResourceSlot(const std::string& file, const char* marker, const std::string& data);
