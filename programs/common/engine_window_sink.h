// Where the engine's boxes and titles go in the windowed player: message boxes owned by the
// engine's owner window and that window's title, through SendMessage when the player thread
// reports, so that the user-interface thread shows them.
#pragma once
#include "engine/core/synth_engine.h"

class EngineWindowSink : public MessageSink {
 public:
  void ShowBox(void* owner, const char* caption, const char* text) override;
  void SetTitle(void* owner, const char* title) override;
};
