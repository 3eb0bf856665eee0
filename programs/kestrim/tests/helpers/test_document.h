// The patch document with in-memory windows for tests: boxes are recorded, the panes are
// strings, the Ctrl key and the save prompt's answer are set by the test; and the checker
// of the image's layout that every edit must keep.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/helpers/patch_writer.h"
#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/tests/helpers/string_pane.h"

class MemoryWaveView : public PatchWaveView {
 public:
  WaveSelection Selection() const override { return selection; }
  void SetSelection(const WaveSelection& s) override { selection = s; }
  void ResetScroll() override { ++resets; }
  bool ShowsSpectrum() const override { return false; }
  bool LoopDisplay() const override { return loop; }
  bool EnvelopeDisplay() const override { return envelope; }
  void ToggleLoopDisplay() override { loop = !loop; }
  void ToggleEnvelopeDisplay() override { envelope = !envelope; }
  void Refresh() override { ++refreshes; }
  int ReleaseDisplayStart() const override { return releaseStart; }
  void SetReleaseDisplayStart(int point) override { releaseStart = point; }
  WaveSelection selection;
  int releaseStart = 2;
  int resets = 0, refreshes = 0;
  bool loop = false, envelope = false;
};

// A tree of named nodes; the items are the nodes.
class MemoryTree : public PatchTree {
 public:
  struct Node {
    std::string text, path;
    std::vector<Node> children;
    bool expanded = false;
  };
  PatchTreeItem CurrentFileItem() const override { return item; }
  PatchTreeItem FirstRoot() const override { return roots.empty() ? nullptr : &roots[0]; }
  PatchTreeItem FirstChild(PatchTreeItem i) const override {
    const Node* n = static_cast<const Node*>(i);
    return n->children.empty() ? nullptr : &n->children[0];
  }
  PatchTreeItem NextSibling(PatchTreeItem i) const override;
  std::string TextOf(PatchTreeItem i) const override { return static_cast<const Node*>(i)->text; }
  std::string PathOf(PatchTreeItem i) const override { return static_cast<const Node*>(i)->path; }
  void Expand(PatchTreeItem i) override { const_cast<Node*>(static_cast<const Node*>(i))->expanded = true; }
  void Select(PatchTreeItem i) override { item = i, ++selections; }
  void Relist(PatchTreeItem) override { ++relists; }
  void ConvertCurrent() override { ++conversions; }
  std::vector<Node> roots;
  PatchTreeItem item = nullptr;
  int selections = 0, relists = 0, conversions = 0;
};

// The image's bytes; sample i's record (which must exist), its data and its 16-bit values.
std::vector<uint8_t> BytesOf(const PatchImage& image);
const uint8_t* RecordOf(const PatchImage& image, uint32_t i);
std::vector<uint8_t> DataOf(const PatchImage& image, uint32_t i);
std::vector<int16_t> Values16Of(const PatchImage& image, uint32_t i);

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
  std::vector<uint8_t> Bytes() const { return BytesOf(Image()); }
  const uint8_t* Record(uint32_t i) const { return RecordOf(Image(), i); }
  std::vector<int16_t> Values16(uint32_t i) const { return Values16Of(Image(), i); }
  std::vector<uint8_t> Data(uint32_t i) const { return DataOf(Image(), i); }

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
