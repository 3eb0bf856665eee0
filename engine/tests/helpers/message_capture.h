// A CaptureSink that also shows every message level for its lifetime, so tests see the
// engine's warnings and information lines; the destructor restores the level and the
// default sink.
#pragma once
#include <string>
#include <vector>

#include "helpers/capture_sink.h"

class MessageCapture : public CaptureSink {
 public:
  MessageCapture();
  ~MessageCapture() override;
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<std::string> Texts() const { return BoxTexts(); }
  // All texts joined by newlines (for failure output).
  std::string All() const;

 private:
  int savedLevel_;
};
