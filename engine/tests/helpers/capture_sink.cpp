/*
 * Collects the engine's boxes and titles in two lists under one lock. The readers return copies
 * made under that lock, so a test can go through them while an engine thread adds more.
 */
#include "engine/tests/helpers/capture_sink.h"

void CaptureSink::ShowBox(void* owner, const char* caption, const char* text) {
  std::lock_guard<std::mutex> lk(lock_);
  // A null caption or text is kept as an empty string, since std::string can't be built from null.
  boxes_.push_back({owner, caption ? caption : "", text ? text : ""});
}

void CaptureSink::SetTitle(void*, const char* title) {
  std::lock_guard<std::mutex> lk(lock_);
  titles_.emplace_back(title ? title : "");
}

std::vector<CapturedBox> CaptureSink::Boxes() const {
  std::lock_guard<std::mutex> lk(lock_);
  return boxes_;
}

std::vector<std::string> CaptureSink::Titles() const {
  std::lock_guard<std::mutex> lk(lock_);
  return titles_;
}

std::vector<std::string> CaptureSink::BoxTexts() const {
  std::lock_guard<std::mutex> lk(lock_);
  std::vector<std::string> texts;
  for (const CapturedBox& b : boxes_) texts.push_back(b.text);
  return texts;
}

std::string CaptureSink::LastTitle() const {
  std::lock_guard<std::mutex> lk(lock_);
  return titles_.empty() ? std::string() : titles_.back();
}

void CaptureSink::Clear() {
  std::lock_guard<std::mutex> lk(lock_);
  boxes_.clear();
  titles_.clear();
}
