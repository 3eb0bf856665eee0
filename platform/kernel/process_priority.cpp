#include "platform/kernel/process_priority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
  // A nice value belongs to one thread on Linux, so the class is given to every thread the
  // process has now (those started later inherit it from the thread that starts them).
  // The answer is the calling thread's.
  const bool set = setpriority(PRIO_PROCESS, 0, nice) == 0;
  const long self = syscall(SYS_gettid);
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      char* end = nullptr;
      const long tid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end || tid <= 0 || tid == self) continue;
      setpriority(PRIO_PROCESS, id_t(tid), nice);  // a thread that just ended is no error
    }
    closedir(tasks);
  }
  return set;
}
