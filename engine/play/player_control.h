// Starting, stopping and reaping the player thread: the one sequence every player program
// (Corvane, Ondrel, Quillon) runs on its user-interface thread. The program passes the waits
// that serve the messages the player thread sends to its windows (title, message boxes)
// while the interface waits; the handle stays the caller's.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"
#include "platform/kernel/threads.h"

class LocalEvent;  // platform/kernel

VELMO_ENGINE_BEGIN

struct PlayerWaits {
  // Waits for the event (the player's start signal) while serving sent messages.
  uint32_t (*forEvent)(LocalEvent* event, uint32_t milliseconds);
  // Waits for the thread's end while serving sent messages.
  uint32_t (*forThread)(ThreadHandle thread, uint32_t milliseconds);
};

// Prepares the engine, starts the player thread at the priority its output mode wants and
// waits until it has started (or already ended). False when nothing could be started; a
// walk that ended at once is reaped before this returns.
bool StartPlayer(ThreadHandle* handle, const PlayerWaits& waits);
// The same with a player routine of the program's own (it sets the player event once it
// runs and clears PlayerThread when it ends, as PlayerThreadProc does) at the given priority.
bool StartPlayer(ThreadHandle* handle, const PlayerWaits& waits, ThreadRoutine routine, void* argument,
                 int priority);

// Posts Stop, releases a pause (Stop is taken as soon as the pause ends), waits for the
// thread and lets go of it. The start signal is reset after, so the ended thread's signal
// cannot release the next thread's first pause.
void StopPlayer(ThreadHandle* handle, bool paused, const PlayerWaits& waits);

// Lets go of a player thread that ended by itself; true when it did.
bool ReapPlayer(ThreadHandle* handle);

// The waits SynthEngine::Command uses while it starts or stops the player; without a call
// they block without serving anything (programs without windows, tests).
void SetCommandWaits(const PlayerWaits& waits);

VELMO_ENGINE_END
