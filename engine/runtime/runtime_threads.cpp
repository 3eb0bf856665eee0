// Engine threads: every one starts with the truncating rounding mode the mixing code is
// written for, and waiting for one is bounded in short slices.
#include "engine/core/build_traits.h"
#include "engine/runtime/runtime.h"

VELMO_ENGINE_BEGIN

namespace {

struct StartRecord {
  ThreadRoutine routine;
  void* argument;
};

uint32_t RunStarted(void* p) {
  SetFpuChopRounding();
  StartRecord* record = static_cast<StartRecord*>(p);
  const uint32_t result = record->routine(record->argument);
  MemFree(record);
  return result;
}

}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument, int priority) {
  if (!routine) return nullptr;
  auto* record = static_cast<StartRecord*>(MemAlloc(sizeof(StartRecord)));
  if (!record) return nullptr;
  record->routine = routine;
  record->argument = argument;
  ThreadHandle thread = CreateThreadHandle(RunStarted, record, priority);
  if (!thread) MemFree(record);
  return thread;
}

void WaitThreadExit(ThreadHandle thread, int timeout) {
  const bool limited = timeout >= 0;
  uint32_t left = limited ? uint32_t(timeout) : 0;
  for (;;) {
    uint32_t code;
    if (!GetExitCodeThread(thread, &code) || code != STILL_ACTIVE) break;
    Sleep(0);
    uint32_t slice = 50;
    if (limited) {
      if (left < slice) slice = left;
      left -= slice;
    }
    if (WaitForThread(thread, slice) != WAIT_TIMEOUT || (limited && left == 0)) break;
  }
  Sleep(0);
}

VELMO_ENGINE_END
