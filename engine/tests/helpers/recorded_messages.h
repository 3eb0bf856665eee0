// Collects what the engine shows in message boxes while a test runs, at message level 3.
#pragma once
#include <string>
#include <vector>

#include "synth_engine.h"

class RecordedMessages : public MessageSink {
 public:
  RecordedMessages();
  ~RecordedMessages() override;
  void ShowBox(void* owner, const char* caption, const char* text) override;
  void SetTitle(void*, const char*) override {}

  std::vector<std::string> texts;

 private:
  int savedLevel_;
};
