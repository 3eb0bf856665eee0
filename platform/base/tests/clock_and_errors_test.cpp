/*
 * Checks the replaceable clock, the last-error code and the rounding switch, whose settings
 * outlast the call that makes them. The clock test therefore ends by passing a null clock, and the
 * rounding test by restoring the mode it saved, so later tests do not inherit them. The error test
 * needs a second thread to show that the code is not shared.
 */
#include <fenv.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/base/base.h"

namespace {

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

TEST(Clock, InjectedClockWrapsAndRestores) {
  SetClockForTesting(FakeClock);
  fakeNow = 0xFFFFFFF0u;
  const uint32_t start = timeGetTime();
  // The sum passes 2^32 and becomes 0x10; 0x10 - 0xFFFFFFF0 in unsigned arithmetic is still 0x20.
  fakeNow += 0x20;
  EXPECT_EQ(GetTickCount() - start, 0x20u);  // differences survive the wrap
  SetClockForTesting(nullptr);

  const uint32_t a = timeGetTime();
  Sleep(20);
  const uint32_t b = timeGetTime();
  EXPECT_GE(b - a, 20u);
  EXPECT_LT(b - a, 5000u);
}

TEST(LastError, MapsErrnoAndStaysPerThread) {
  struct {
    int err;
    uint32_t code;
  } cases[] = {{ENOENT, ERROR_FILE_NOT_FOUND},   {ENOTDIR, ERROR_PATH_NOT_FOUND},
               {EACCES, ERROR_ACCESS_DENIED},    {EBADF, ERROR_INVALID_HANDLE},
               {EBUSY, ERROR_SHARING_VIOLATION}, {ENOSPC, ERROR_DISK_FULL},
               {EROFS, ERROR_WRITE_PROTECT},     {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
               {EIO, ERROR_GEN_FAILURE},         {ENXIO, ERROR_GEN_FAILURE}};
  for (const auto& c : cases) EXPECT_EQ(ErrorFromErrno(c.err), c.code) << c.err;

  errno = ENOENT;
  SetLastErrorFromErrno();
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(77);
  }).join();
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Rounding, ChopRoundingTruncates) {
  const int saved = fegetround();
  SetFpuChopRounding();
  EXPECT_EQ(fegetround(), FE_TOWARDZERO);
  // Volatile keeps the division at run time, where the chosen rounding mode applies, instead of
  // being folded beforehand.
  volatile double one = 1.0;
  const double third = one / 3.0;
  EXPECT_LT(third * 3.0, 1.0);  // rounded toward zero, never up to 1
  fesetround(saved);
  SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);  // refused without privileges: no effect
  SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
}

}  // namespace
