#include "engine/tests/helpers/message_capture.h"

MessageCapture::MessageCapture() : savedLevel_(Engine.MessageLevel) {
  Engine.MessageLevel = 3;
  SetMessageSink(this);
}

MessageCapture::~MessageCapture() {
  SetMessageSink(nullptr);
  Engine.MessageLevel = savedLevel_;
  // Warnings also went into the status text; the next test starts without them.
  Engine.StatusText[0] = '\0';
}

void MessageCapture::ShowBox(void* owner, const char* caption, const char* text) {
  CaptureSink::ShowBox(owner, caption, text);
  texts.emplace_back(text ? text : "");
}

std::string MessageCapture::All() const {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}
