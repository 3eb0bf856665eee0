// A text pane held in a string, for the document without windows: tests, benchmarks and
// fuzzing. Needs nothing but the document core.
#pragma once
#include <string>

#include "programs/kestrim/document_windows.h"

class MemoryPane : public PatchTextPane {
 public:
  void AppendText(std::string_view text) override { text_ += text; }
  void SetText(std::string_view text) override { text_ = std::string(text); }
  std::string Text() const override { return text_; }
  size_t Length() const override { return text_.size(); }
  std::string text_;
};
