// The patch document with in-memory windows for tests: boxes are recorded, the panes are
// strings, the Ctrl key and the save prompt's answer are set by the test; and the checker
// of the image's layout that every edit must keep.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/helpers/patch_writer.h"
#include "programs/kestrim/patch_document.h"

class MemoryPane : public PatchTextPane {
 public:
  void AppendText(std::string_view text) override { text_ += text; }
  void SetText(std::string_view text) override { text_ = std::string(text); }
  std::string Text() const override { return text_; }
  std::string text_;
};

class MemoryWaveView : public PatchWaveView {
 public:
  WaveSelection Selection() const override { return selection; }
  void SetSelection(const WaveSelection& s) override { selection = s; }
  void ResetScroll() override { ++resets; }
  bool ShowsSpectrum() const override { return false; }
  WaveSelection selection;
  int resets = 0;
};

class MemoryTree : public PatchTree {
 public:
  PatchTreeItem CurrentFileItem() const override { return item; }
  PatchTreeItem item = nullptr;
};

class TestDocument : public PatchDocument {
 public:
  TestDocument() { AttachWindows(&header, &info, &view, &tree); }
  void WarningBox(const std::string& text) override { boxes.push_back(text); }
  bool SavePrompt() override {
    ++prompts;
    return promptAnswer;
  }
  bool CtrlKeyDown() const override { return ctrl; }

  // Installs the bytes as the image (no reports, no boxes).
  void Use(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(InstallImage(bytes.data(), uint32_t(bytes.size())));
  }
  std::vector<uint8_t> Bytes() const { return {Image().bytes, Image().bytes + Image().size}; }
  // Sample i's record, which must exist.
  const uint8_t* Record(uint32_t i) const;
  std::vector<int16_t> Values16(uint32_t i) const;
  std::vector<uint8_t> Data(uint32_t i) const;

  MemoryPane header, info;
  MemoryWaveView view;
  MemoryTree tree;
  std::vector<std::string> boxes;
  bool ctrl = false;
  bool promptAnswer = true;
  int prompts = 0;
};

// Empty when records lie back to back, the last data ends the image, dataSize is the
// length and waveformCount equals sampleCount; else what is wrong.
std::string LayoutFault(const PatchImage& image);

// The built patch with dataSize set to its length, as the editor keeps it.
std::vector<uint8_t> PatchBytes(const TestPatch& patch);
// One sample of n 16-bit values (or 8-bit when eight is set) of the given bytes.
TestPatchSample Sample16(const std::vector<int16_t>& values, uint8_t modes = 0x01);
TestPatchSample Sample8(const std::vector<uint8_t>& values, uint8_t modes = 0x00);

// The freepats patches, sorted; empty when the set is not installed.
std::vector<std::string> FreepatsFiles();
std::vector<uint8_t> ReadBytes(const std::string& path);
