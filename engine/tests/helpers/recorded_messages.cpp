/*
 * Acts as the engine's message sink while it lives, storing box texts and finally restoring the
 * message level.
 */
#include "recorded_messages.h"

RecordedMessages::RecordedMessages() : savedLevel_(Engine.MessageLevel) {
  Engine.MessageLevel = 3;
  SetMessageSink(this);
}

RecordedMessages::~RecordedMessages() {
  SetMessageSink(nullptr);
  Engine.MessageLevel = savedLevel_;
}

void RecordedMessages::ShowBox(void*, const char*, const char* text) { texts.emplace_back(text); }
