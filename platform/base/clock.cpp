// The millisecond clock every process of the suite shares: CLOCK_MONOTONIC is system-wide,
// so time stamps written by one process compare with another's.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "platform/base/base.h"

namespace {
std::atomic<ClockFunction> testClock{nullptr};

uint32_t MonotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Kept to 32 bits on purpose: users of the count expect it to wrap.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}
}  // namespace

uint32_t timeGetTime() {
  ClockFunction clock = testClock.load(std::memory_order_acquire);
  return clock ? clock() : MonotonicMilliseconds();
}

uint32_t GetTickCount() { return timeGetTime(); }

void timeBeginPeriod(uint32_t) {}
void timeEndPeriod(uint32_t) {}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec rest{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void SetClockForTesting(ClockFunction clock) { testClock.store(clock, std::memory_order_release); }
