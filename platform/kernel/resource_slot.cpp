#include "platform/kernel/resource_slot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/base.h"

bool PatchResourceSlot(std::string* bytes, const char* marker, const std::string& data) {
  if (std::strlen(marker) != kResourceMarkerBytes || data.size() >= kResourceSlotBytes) return false;
  const std::string key(marker, kResourceMarkerBytes);
  const size_t at = bytes->find(key);
  if (at == std::string::npos || bytes->find(key, at + 1) != std::string::npos) return false;
  if (at + sizeof(ResourceSlot) > bytes->size()) return false;
  char* slot = bytes->data() + at + kResourceMarkerBytes;
  std::memset(slot, 0, kResourceSlotBytes);
  std::memcpy(slot, data.data(), data.size());
  return true;
}

bool WriteResourceSlot(const std::string& file, const char* marker, const std::string& data) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  if (!PatchResourceSlot(&bytes, marker, data)) return false;
  return ReplaceFileWith(file, bytes, st.st_mode & 07777);
}
