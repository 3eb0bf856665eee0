/*
 * Hands the engine's boxes and titles to calls usable from any thread; without an owner the title
 * is dropped.
 */
#include "programs/common/engine_window_sink.h"

#include "platform/ui/ui.h"

void EngineWindowSink::ShowBox(void* owner, const char* caption, const char* text) {
  MessageBoxFromAnyThread(static_cast<HWND>(owner), text, caption, MB_OK | MB_ICONERROR);
}

void EngineWindowSink::SetTitle(void* owner, const char* title) {
  if (owner) SetWindowTextFromAnyThread(static_cast<HWND>(owner), title);
}
