// The priority class reaches every thread of the process, not only the calling one: a
// player thread already running when the switch changes plays at the new priority.
#include "platform/kernel/process_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

int NiceOf(long tid) {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, id_t(tid));
  return errno ? 1000 : nice;
}

TEST(ProcessPriority, TheClassReachesThreadsAlreadyRunning) {
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  std::thread player([&] {
    tid = syscall(SYS_gettid);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!tid) std::this_thread::yield();
  const uint32_t before = GetPriorityClass();
  if (!SetPriorityClass(HIGH_PRIORITY_CLASS)) {
    done = true;
    player.join();
    GTEST_SKIP() << "this user may not raise priorities";
  }
  EXPECT_EQ(GetPriorityClass(), uint32_t(HIGH_PRIORITY_CLASS));
  EXPECT_EQ(NiceOf(tid), -10) << "the running thread kept its priority";
  EXPECT_TRUE(SetPriorityClass(NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(NiceOf(tid), 0);
  EXPECT_EQ(GetPriorityClass(), uint32_t(NORMAL_PRIORITY_CLASS));
  done = true;
  player.join();
  SetPriorityClass(before);
}

}  // namespace
