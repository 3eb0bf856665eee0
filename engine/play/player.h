// The player's hooks for the user interface. The play road itself (player thread,
// play-list walk, compute loop, command mailbox) is declared with SynthEngine.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

// Waits at most `milliseconds` for messages sent to the calling (user-interface) thread
// and dispatches them. SynthEngine::WaitPastStartPosition calls it in each of its
// slices so that the player thread's window calls (title, message boxes) are served
// while the interface waits; without one it simply sleeps.
using SentMessagePump = void (*)(uint32_t milliseconds);
void SetSentMessagePump(SentMessagePump pump);

// Posts a command into the mailbox: code in the low byte, value in the upper 24 bits.
// Any command not yet taken is replaced.
void PostPlayCommand(int code, int value = 0);

VELMO_ENGINE_END
