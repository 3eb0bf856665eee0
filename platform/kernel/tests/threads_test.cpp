/*
 * Checks thread handles and the local event against real threads. The thread tests hold a new
 * thread on a manual-reset event, so what they see before the event is set cannot depend on
 * scheduling. The event tests then cover the two reset modes, timing waits with a steady clock and
 * counting how many waiters each signal lets through.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/base.h"
#include "platform/kernel/kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

struct Gate {
  LocalEvent go{true, false};
  std::atomic<bool> sawItself{false};
  ThreadHandle self = nullptr;
};

uint32_t WaitAtGate(void* p) {
  Gate* gate = static_cast<Gate*>(p);
  gate->go.Wait(INFINITE);
  gate->sawItself = IsCurrentThread(gate->self);
  return 42;
}

TEST(Threads, ExitCodeWaitAndTimeOut) {
  Gate gate;
  ThreadHandle t = CreateThreadHandle(WaitAtGate, &gate, THREAD_PRIORITY_ABOVE_NORMAL);
  ASSERT_NE(t, nullptr);
  // The routine may already be running when the handle is returned, so the handle is stored before
  // the gate opens; the routine reads it only after its wait.
  gate.self = t;
  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  const auto start = Clock::now();
  EXPECT_EQ(WaitForThread(t, 60), WAIT_TIMEOUT);
  // The lower bound sits a little under the 60 ms asked for, leaving room for rounding to whole
  // milliseconds.
  EXPECT_GE(ElapsedMs(start), 55);
  EXPECT_FALSE(IsCurrentThread(t));

  gate.go.Set();
  EXPECT_EQ(WaitForThread(t, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(gate.sawItself);
  // The ended state is not used up by a wait, so a second one with no time allowed succeeds too.
  EXPECT_EQ(WaitForThread(t, 0), WAIT_OBJECT_0);
  CloseThreadHandle(t);

  EXPECT_EQ(WaitForThread(nullptr, 0), WAIT_FAILED);
  EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
}

TEST(Threads, HandleClosedWhileRunning) {
  // Static, because the captureless routine must reach both objects and may still be running when
  // the test returns.
  static LocalEvent release(true, false);
  static std::atomic<bool> finished{false};
  ThreadHandle t = CreateThreadHandle(
      [](void*) -> uint32_t {
        release.Wait(INFINITE);
        finished = true;
        return 0;
      },
      nullptr, THREAD_PRIORITY_NORMAL);
  ASSERT_NE(t, nullptr);
  CloseThreadHandle(t);  // the thread keeps its own reference
  release.Set();
  for (int i = 0; i < 500 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(finished);
}

TEST(LocalEvent, AutoResetReleasesOneWaitPerSet) {
  LocalEvent e(false, true);
  EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(e.Wait(0), WAIT_TIMEOUT);  // the successful wait cleared it

  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (e.Wait(2000) == WAIT_OBJECT_0) ++woken;
    });
  // A Set on an event that is still signalled is lost, as on Windows: set again only
  // once the previous Set has released a waiter.
  for (int i = 0; i < 3; ++i) {
    e.Set();
    // In round i the loop ends once woken reaches i + 1, or after about a second.
    for (int spin = 0; spin < 1000 && woken <= i; ++spin)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(e.Wait(0), WAIT_TIMEOUT);
}

TEST(LocalEvent, ManualResetStaysSetUntilReset) {
  LocalEvent e(true, false);
  const auto start = Clock::now();
  EXPECT_EQ(e.Wait(30), WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 25);
  e.Set();
  EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
  e.Reset();
  EXPECT_EQ(e.Wait(0), WAIT_TIMEOUT);
}

}  // namespace
