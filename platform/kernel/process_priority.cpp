#include "platform/kernel/process_priority.h"

#include <sys/resource.h>

#include <cerrno>

namespace {
constexpr int kHighNice = -10;
}

uint32_t GetPriorityClass() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return NORMAL_PRIORITY_CLASS;
  return nice <= kHighNice ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS;
}

bool SetPriorityClass(uint32_t priorityClass) {
  const int nice = priorityClass == HIGH_PRIORITY_CLASS ? kHighNice : 0;
  return setpriority(PRIO_PROCESS, 0, nice) == 0;
}
