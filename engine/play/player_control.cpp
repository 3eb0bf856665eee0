/*
 * Ties the caller's thread handle to Engine.PlayerThread: a start blocks until the player event is
 * set, a stop until the thread has ended, and both are cleared once it is gone.
 */
#include "engine/play/player_control.h"

#include "engine/core/synth_engine.h"
#include "engine/output/play_mode.h"
#include "engine/play/player.h"
#include "engine/runtime/runtime.h"
#include "platform/kernel/threads.h"

VELMO_ENGINE_BEGIN

bool ReapPlayer(ThreadHandle* handle) {
  if (!*handle || WaitForThread(*handle, 0) != WAIT_OBJECT_0) return false;
  // A walk that ended before its handle was stored would leave the handle behind for good.
  if (Engine.PlayerThread.load() == *handle) Engine.PlayerThread = nullptr;
  CloseThreadHandle(*handle);
  *handle = nullptr;
  return true;
}

bool StartPlayer(ThreadHandle* handle, const PlayerWaits& waits) {
  const int priority =
      CurrentPlayMode && CurrentPlayMode->fileName ? THREAD_PRIORITY_NORMAL : THREAD_PRIORITY_ABOVE_NORMAL;
  return StartPlayer(handle, waits, &PlayerThreadProc, &Engine, priority);
}

bool StartPlayer(ThreadHandle* handle, const PlayerWaits& waits, ThreadRoutine routine, void* argument,
                 int priority) {
  if (!Engine.PrepareToPlay()) return false;
  // A signal left set would end the wait below before the new thread has run.
  Engine.PlayerEvent->Reset();
  ThreadHandle thread = StartThread(routine, argument, priority);
  if (!thread) return false;
  *handle = thread;
  Engine.PlayerThread = thread;
  waits.forEvent(Engine.PlayerEvent, INFINITE);
  ReapPlayer(handle);
  return true;
}

void StopPlayer(ThreadHandle* handle, bool paused, const PlayerWaits& waits) {
  // Posted before the event is set, so a thread released from its pause finds Stop at its next
  // HandleControl.
  PostPlayCommand(CmdStop);
  if (paused) Engine.PlayerEvent->Set();
  if (*handle) waits.forThread(*handle, INFINITE);
  // Tested again because a message handler run during the wait may already have reaped the thread.
  if (*handle) {
    CloseThreadHandle(*handle);
    *handle = nullptr;
  }
  Engine.PlayerThread = nullptr;
  Engine.PlayerEvent->Reset();
}

VELMO_ENGINE_END
