// A message sink for tests: records every box and title the engine shows. Safe to fill
// from an engine thread while the test reads.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/synth_engine.h"

struct CapturedBox {
  void* owner;
  std::string caption;
  std::string text;
};

class CaptureSink : public MessageSink {
 public:
  void ShowBox(void* owner, const char* caption, const char* text) override;
  void SetTitle(void* owner, const char* title) override;

  std::vector<CapturedBox> Boxes() const;
  std::vector<std::string> Titles() const;
  // The texts of the boxes, in order.
  std::vector<std::string> BoxTexts() const;
  std::string LastTitle() const;  // empty when none was set
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<CapturedBox> boxes_;
  std::vector<std::string> titles_;
};

// Installs a CaptureSink for its lifetime; standard error takes over again afterwards.
class ScopedCaptureSink {
 public:
  ScopedCaptureSink() { SetMessageSink(&sink); }
  ~ScopedCaptureSink() { SetMessageSink(nullptr); }
  ScopedCaptureSink(const ScopedCaptureSink&) = delete;
  ScopedCaptureSink& operator=(const ScopedCaptureSink&) = delete;

  CaptureSink sink;
};
