// SynthEngine::Command: the legacy player's single entry into the player thread. Idle,
// it changes the engine's fields itself; running, it only writes the mailbox or sets and
// resets the player event, as the player thread expects.
#include "engine/core/synth_engine.h"
#include "engine/play/player.h"
#include "engine/play/player_control.h"
#include "platform/kernel/threads.h"

VELMO_ENGINE_BEGIN

namespace {

uint32_t PlainEventWait(LocalEvent* event, uint32_t milliseconds) { return event->Wait(milliseconds); }
uint32_t PlainThreadWait(ThreadHandle thread, uint32_t milliseconds) {
  return WaitForThread(thread, milliseconds);
}

PlayerWaits commandWaits{&PlainEventWait, &PlainThreadWait};
ThreadHandle commandThread = nullptr;

}  // namespace

void SetCommandWaits(const PlayerWaits& waits) { commandWaits = waits; }

bool SynthEngine::Command(int code, int value) {
  ReapPlayer(&commandThread);
  const bool running = commandThread != nullptr;
  switch (code) {
    case 1:
      break;
    case 2:
      if (!running && IsCurrentIndexValid()) StartPlayer(&commandThread, commandWaits);
      break;
    case CmdStop:
      if (running) StopPlayer(&commandThread, false, commandWaits);
      break;
    case CmdPause:
      if (!running) break;
      if (value != 0) {
        PlayerEvent->Reset();
        PostPlayCommand(CmdPause, value);
      } else {
        PlayerEvent->Set();
      }
      break;
    case CmdPrevious:
      if (running)
        PostPlayCommand(code, value);
      else if (PlayList.current > 0)
        PlayList.current = PlayList.current - 1;
      break;
    case CmdNext:
      if (running)
        PostPlayCommand(code, value);
      else if (PlayList.current < PlayList.list.count - 1)
        PlayList.current = PlayList.current + 1;
      break;
    case CmdSetAmplification:
      if (value == State.Amplification) break;
      if (running)
        PostPlayCommand(code, value);
      else
        State.Amplification = value;
      break;
    case 0:
      PostPlayCommand(0, value);
      break;
    default:
      // Seek (11) and every other code reach only a running player.
      if (running) PostPlayCommand(code, value);
      break;
  }
  return running;
}

VELMO_ENGINE_END
