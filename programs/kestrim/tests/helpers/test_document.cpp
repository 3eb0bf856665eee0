/*
 * Turns patch images into plain vectors that tests can compare, checks an image's layout, and
 * builds samples and patch bytes as input. The readers build on each other: Values16Of takes its
 * bytes from DataOf, which finds the record through RecordOf, so a missing record gives a test
 * failure and an empty vector. LayoutFault walks the raw bytes by itself instead of asking
 * SampleHeader for each record.
 */
#include "programs/kestrim/tests/helpers/test_document.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "programs/kestrim/patch_text.h"

using S = PatchSampleHeader;

std::vector<uint8_t> BytesOf(const PatchImage& image) {
  return image.bytes ? std::vector<uint8_t>(image.bytes, image.bytes + image.size) : std::vector<uint8_t>();
}

const uint8_t* RecordOf(const PatchImage& image, uint32_t i) {
  const uint8_t* h = image.SampleHeader(i);
  // EXPECT does not stop the test, so the null pointer still reaches the caller, which has to
  // check it.
  EXPECT_NE(h, nullptr) << "sample " << i;
  return h;
}

std::vector<uint8_t> DataOf(const PatchImage& image, uint32_t i) {
  const uint8_t* h = RecordOf(image, i);
  if (!h) return {};
  return {h + S::kSize, h + S::kSize + S::dataBytes.Get(h)};
}

std::vector<int16_t> Values16Of(const PatchImage& image, uint32_t i) {
  std::vector<uint8_t> d = DataOf(image, i);
  // An odd last byte is dropped: 5 bytes give 2 values.
  std::vector<int16_t> v(d.size() / 2);
  if (!v.empty()) std::memcpy(v.data(), d.data(), v.size() * 2);
  return v;
}

std::string LayoutFault(const PatchImage& image) {
  if (!image.bytes || image.size < kPatchHeaderBytes) return "no headers";
  const uint32_t count = image.SampleCount();
  uint64_t at = kPatchHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    // The record must fit before its dataBytes is read; that length then leads to the next record,
    // and the second check covers the data itself.
    if (at + S::kSize > image.size) return FormatText("record %u outside the image", i);
    at += S::kSize + S::dataBytes.Get(image.bytes + at);
    if (at > image.size) return FormatText("data of %u outside the image", i);
  }
  if (at != image.size)
    return FormatText("the last data ends at %llu of %u", (unsigned long long)at, image.size);
  const uint32_t dataSize = PatchFileHeader::dataSize.Get(image.bytes);
  if (dataSize != image.size) return FormatText("dataSize %u, length %u", dataSize, image.size);
  const uint32_t waveforms = PatchFileHeader::waveformCount.Get(image.bytes);
  if (waveforms != count) return FormatText("waveformCount %u, sampleCount %u", waveforms, count);
  return std::string();
}

std::vector<std::string> FreepatsFiles() {
  std::vector<std::string> files;
  // With an error code the iterator does not throw: a folder that cannot be opened sets it, the
  // loop is skipped and the list stays empty.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(VELMO_FREEPATS_DIR, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().extension() == ".pat") files.push_back(it->path().string());
  }
  // Directory order is unspecified, so sorting keeps the order the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> PatchBytes(const TestPatch& patch) {
  std::vector<uint8_t> bytes = patch.Build();
  PatchFileHeader::dataSize.Set(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

TestPatchSample Sample16(const std::vector<int16_t>& values, uint8_t modes) {
  TestPatchSample s;
  s.modes = modes;
  s.Values16(values);
  return s;
}

TestPatchSample Sample8(const std::vector<uint8_t>& values, uint8_t modes) {
  TestPatchSample s;
  s.modes = modes;
  s.Values8(values);
  return s;
}

// Searches the tree with its own stack, comparing node addresses, so an item is valid only while
// the vectors holding it do not reallocate. With roots A and B and C as A's child, C is not among
// the roots; the children of A are searched later, where C is the last of one and the answer is
// null.
PatchTreeItem MemoryTree::NextSibling(PatchTreeItem i) const {
  // Siblings lie side by side in their parent's vector; find which vector holds this one.
  std::vector<const std::vector<Node>*> lists{&roots};
  while (!lists.empty()) {
    const std::vector<Node>* list = lists.back();
    lists.pop_back();
    for (size_t k = 0; k < list->size(); ++k) {
      if (&(*list)[k] == i) return k + 1 < list->size() ? &(*list)[k + 1] : nullptr;
      lists.push_back(&(*list)[k].children);
    }
  }
  return nullptr;
}
