/*
 * Replaces the text in one marked slot of a library file by reading the whole file into memory,
 * patching the copy there and renaming a finished temporary over the original, so a failed step
 * leaves the original as it was.
 */
#include "platform/kernel/resource_slot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

bool WriteResourceSlot(const std::string& file, const char* marker, const std::string& data) {
  if (std::strlen(marker) != kResourceMarkerBytes || data.size() >= kResourceSlotBytes) return false;
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  const std::string key(marker, kResourceMarkerBytes);
  const size_t at = bytes.find(key);
  if (at == std::string::npos || bytes.find(key, at + 1) != std::string::npos) return false;
  if (at + sizeof(ResourceSlot) > bytes.size()) return false;
  char* slot = bytes.data() + at + kResourceMarkerBytes;
  // Zeroing the whole slot removes a longer earlier text and supplies the NUL after data, which is
  // at most 4095 bytes.
  std::memset(slot, 0, kResourceSlotBytes);
  std::memcpy(slot, data.data(), data.size());
  const std::string temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) {
      unlink(temporary.c_str());
      return false;
    }
  }
  // rename keeps the temporary's own mode, so the original's permission bits are copied first.
  chmod(temporary.c_str(), st.st_mode & 07777);
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
