#include "helpers/message_capture.h"

MessageCapture::MessageCapture() : savedLevel_(Engine.MessageLevel) {
  Engine.MessageLevel = 3;
  SetMessageSink(this);
}

MessageCapture::~MessageCapture() {
  SetMessageSink(nullptr);
  Engine.MessageLevel = savedLevel_;
}

std::string MessageCapture::All() const {
  std::string all;
  for (const std::string& t : BoxTexts()) all += t + "\n";
  return all;
}
