// Threads with Windows-style handles and the process-local event. A thread object is
// shared by its handle and the running thread and goes away when both are done with it,
// so a handle may be closed while the thread still runs.
#include "platform/kernel/threads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/base.h"

// Guarded by lock: running and exitCode. The routine, argument and priority are filled in before
// the thread starts and not changed afterwards.
struct ThreadObject {
  ThreadRoutine routine;
  void* argument;
  int priority;
  std::atomic<int> references{2};  // the handle and the thread
  std::mutex lock;
  std::condition_variable ended;
  bool running = true;
  uint32_t exitCode = STILL_ACTIVE;

  void Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The caller must not touch the object after releasing its own.
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

namespace {

// Stays null on threads that were not started through CreateThreadHandle.
thread_local ThreadObject* currentThread = nullptr;

using Clock = std::chrono::steady_clock;

// Waits for pred under lk, at most ms milliseconds (INFINITE: without limit).
template <typename Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint32_t ms, Pred pred) {
  // Taken as a number, INFINITE would be a limit of 4294967295 ms, about 49.7 days, so it gets a
  // wait without a deadline.
  if (ms == INFINITE) {
    cv.wait(lk, pred);
    return true;
  }
  // One deadline is fixed at the start, so spurious wakeups do not lengthen the wait. With 0 ms
  // the predicate is still tested, which makes the call a poll.
  return cv.wait_until(lk, Clock::now() + std::chrono::milliseconds(ms), pred);
}

void* ThreadMain(void* p) {
  ThreadObject* t = static_cast<ThreadObject*>(p);
  currentThread = t;
  SetCurrentThreadPriority(t->priority);
  const uint32_t code = t->routine(t->argument);
  {
    // Both fields change under one lock, so whoever sees running as false also reads the final
    // code.
    std::lock_guard<std::mutex> lk(t->lock);
    t->exitCode = code;
    t->running = false;
  }
  t->ended.notify_all();
  currentThread = nullptr;
  // Comes last: the notification above still uses the object, and a closed handle leaves this
  // reference as the only one keeping it alive.
  t->Release();
  return nullptr;
}

}  // namespace

ThreadHandle CreateThreadHandle(ThreadRoutine routine, void* argument, int priority) {
  if (!routine) return nullptr;
  ThreadObject* t = new ThreadObject;
  t->routine = routine;
  t->argument = argument;
  t->priority = priority;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins these threads; waiting goes through the object's condition variable, and the
  // system reclaims a detached thread when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  const int err = pthread_create(&id, &attr, ThreadMain, t);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    // No thread started and no handle was given out, so neither of the two references has an owner
    // to release it.
    delete t;
    SetLastError(ErrorFromErrno(err));
    return nullptr;
  }
  return t;
}

bool GetExitCodeThread(ThreadHandle thread, uint32_t* exitCode) {
  if (!thread || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The running flag decides, not the stored code. A routine that itself returns 259 therefore
  // looks active here, while WaitForThread still reports its end.
  std::lock_guard<std::mutex> lk(thread->lock);
  *exitCode = thread->running ? STILL_ACTIVE : thread->exitCode;
  return true;
}

uint32_t WaitForThread(ThreadHandle thread, uint32_t milliseconds) {
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> lk(thread->lock);
  return WaitFor(thread->ended, lk, milliseconds, [thread] { return !thread->running; }) ? WAIT_OBJECT_0
                                                                                         : WAIT_TIMEOUT;
}

void CloseThreadHandle(ThreadHandle thread) {
  if (thread) thread->Release();
}

// Without the null test, a null handle would match on a thread not started here, where
// currentThread is null as well.
bool IsCurrentThread(ThreadHandle thread) { return thread && thread == currentThread; }

struct LocalEvent::Impl {
  std::mutex lock;
  std::condition_variable changed;
  bool manualReset;
  bool signalled;
};

LocalEvent::LocalEvent(bool manualReset, bool initialState) : impl_(new Impl) {
  impl_->manualReset = manualReset;
  impl_->signalled = initialState;
}

LocalEvent::~LocalEvent() { delete impl_; }

void LocalEvent::Set() {
  {
    std::lock_guard<std::mutex> lk(impl_->lock);
    // Changed under the lock so that a waiter cannot test the flag, miss this change and then
    // sleep through the notification.
    impl_->signalled = true;
  }
  // An auto-reset event releases one waiter; a manual one everybody until reset.
  if (impl_->manualReset)
    impl_->changed.notify_all();
  else
    impl_->changed.notify_one();
}

void LocalEvent::Reset() {
  std::lock_guard<std::mutex> lk(impl_->lock);
  impl_->signalled = false;
}

uint32_t LocalEvent::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lk(impl_->lock);
  if (!WaitFor(impl_->changed, lk, milliseconds, [this] { return impl_->signalled; })) return WAIT_TIMEOUT;
  // Cleared under the same lock that saw it set, so two waiters cannot both take one signal. After
  // a timeout this is not reached and the flag stays as it was.
  if (!impl_->manualReset) impl_->signalled = false;
  return WAIT_OBJECT_0;
}
