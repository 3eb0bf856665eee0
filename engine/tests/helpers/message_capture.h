// A CaptureSink that also shows every message level for its lifetime, so tests see the
// engine's warnings and information lines; the destructor restores the level and the
// default sink.
#pragma once
#include <string>
#include <vector>

#include "engine/tests/helpers/capture_sink.h"

class MessageCapture : public CaptureSink {
 public:
  MessageCapture();
  ~MessageCapture() override;
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  void ShowBox(void* owner, const char* caption, const char* text) override;

  // The texts of the boxes, in order; a test may clear it. Filled on the thread that
  // shows the box: read it only after engine threads have ended.
  std::vector<std::string> texts;
  std::vector<std::string> Texts() const { return texts; }  // a copy of it
  // All texts joined by newlines (for failure output).
  std::string All() const;

 private:
  int savedLevel_;
};
