/*
 * Converts between the presence record's id text and a process id, and reads the id out of the
 * record by opening the named mapping just long enough to parse it.
 */
#include "driver/mirello/share_name_block.h"

#include <cstdio>

#include "driver/mirello/command_block.h"
#include "driver/mirello/request_client.h"
#include "platform/kernel/named_objects.h"

uint32_t ParseServerId(const ShareNameBlock& block) {
  uint32_t id = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = block.serverId[i];
    if (c == 0 && i > 0) break;
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = uint32_t(c - 'A' + 10);
    else
      return 0;
    // "1A" gives 1, then 1 * 16 + 10 = 26; eight digits fill the 32 bits exactly.
    id = id * 16 + digit;
  }
  return id;
}

void WriteServerId(ShareNameBlock& block, uint32_t processId) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", processId);
  for (int i = 0; i < 8; ++i) block.serverId[i] = text[i];
  block.serverId[8] = 0;
}

uint32_t PublishedServerId() {
  HANDLE mapping = OpenFileMappingA(DriverObjectName(kShareNameBlockName).c_str());
  if (!mapping) return 0;
  uint32_t id = 0;
  // A mapping smaller than the record is not read and counts as no id.
  if (GetMappingSize(mapping) >= sizeof(ShareNameBlock)) {
    if (auto* block = static_cast<ShareNameBlock*>(MapViewOfFile(mapping, sizeof(ShareNameBlock)))) {
      id = ParseServerId(*block);
      UnmapViewOfFile(block);
    }
  }
  CloseHandle(mapping);
  return id;
}
