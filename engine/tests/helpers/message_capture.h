// Collects the engine's messages during a test instead of showing them. Installs itself
// as the message sink with every level shown; the destructor restores the defaults.
#pragma once
#include <string>
#include <vector>

#include "synth_engine.h"

class MessageCapture : public MessageSink {
 public:
  MessageCapture();
  ~MessageCapture() override;
  void ShowBox(void* owner, const char* caption, const char* text) override;
  void SetTitle(void*, const char*) override {}

  std::vector<std::string> texts;
  // All texts joined by newlines (for failure output).
  std::string All() const;

 private:
  int savedLevel_;
};
