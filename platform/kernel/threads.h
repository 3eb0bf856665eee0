// Threads with Windows-style handles and exit codes, and the process-local auto- and
// manual-reset event. Handles may be used from any thread; the creator closes them.
#pragma once
#include <cstdint>

constexpr uint32_t STILL_ACTIVE = 259;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t INFINITE = 0xFFFFFFFF;

struct ThreadObject;
using ThreadHandle = ThreadObject*;

using ThreadRoutine = uint32_t (*)(void* argument);
// Starts a detached-until-closed thread running routine(argument) at the given priority
// (best effort). Null on failure.
ThreadHandle CreateThreadHandle(ThreadRoutine routine, void* argument, int priority);
// STILL_ACTIVE while running, else the routine's result. False for a null handle.
bool GetExitCodeThread(ThreadHandle thread, uint32_t* exitCode);
// WAIT_OBJECT_0 when the thread ended, WAIT_TIMEOUT, or WAIT_FAILED for a null handle.
uint32_t WaitForThread(ThreadHandle thread, uint32_t milliseconds);
// Releases the handle; a running thread goes on and cleans up after itself.
void CloseThreadHandle(ThreadHandle thread);
bool IsCurrentThread(ThreadHandle thread);

// Process-local event (mutex + condition variable).
class LocalEvent {
 public:
  explicit LocalEvent(bool manualReset = false, bool initialState = false);
  ~LocalEvent();
  LocalEvent(const LocalEvent&) = delete;
  LocalEvent& operator=(const LocalEvent&) = delete;
  void Set();
  void Reset();
  // WAIT_OBJECT_0 or WAIT_TIMEOUT; an auto-reset event is cleared by a successful wait.
  uint32_t Wait(uint32_t milliseconds);

 private:
  struct Impl;
  Impl* impl_;
};
