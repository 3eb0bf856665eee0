// The document's primitive edits of its image: ranges of values, whole samples, new
// images, samples and files. Each leaves the records back to back, dataSize equal to the
// image's length and waveformCount equal to sampleCount.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/base/base.h"
#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/patch_text.h"

namespace {

using F = PatchFileHeader;
using L = PatchLayerHeader;
using S = PatchSampleHeader;

// The end of the last sample by the layout rule, or -1 when a record or its data lies
// outside the image.
int64_t EndOfSamples(const PatchImage& image) {
  const uint32_t count = image.SampleCount();
  // With no samples there is no last record to locate, so the end is the end of the fixed headers,
  // 239.
  if (count == 0) return image.size >= kPatchHeaderBytes ? kPatchHeaderBytes : -1;
  int64_t last = LocatePatchSample(image.bytes, image.size, count - 1);
  // One sample of 1000 data bytes at offset 239 ends at 239 + 96 + 1000 = 1335. Bytes beyond that
  // end are not part of the samples, even if the image is longer.
  return last < 0 ? -1 : last + S::kSize + S::dataBytes.Get(image.bytes + last);
}

// The layer's field holds 8 bits and the file's 16, so callers keep the count at 255 or less for
// the two to agree.
void SetSampleCount(uint8_t* bytes, uint32_t count) {
  L::sampleCount.Set(bytes + L::kOffset, uint8_t(count));
  F::waveformCount.Set(bytes + F::kOffset, uint16_t(count));
}

}  // namespace

std::string ConversionOptions::DefaultCommentText() {
  // The date of the program's start, taken once.
  static const std::string text = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 print as 2025/1.
    return FormatText("Quillon 音色ファイル %d/%d/%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }();
  return ActivePageText(text);
}

// Opens a gap of count values before value first by building a larger image and swapping it in.
// The gap's bytes are not initialised, so the caller has to fill them. Returns 0 with the image
// unchanged on failure.
int PatchDocument::InsertRange(int sample, uint32_t first, uint32_t count) {
  if (sample < 0) return 0;
  const int64_t at = LocatePatchSample(image_.bytes, image_.size, uint32_t(sample));
  if (at < 0) return 0;
  uint8_t* h = image_.bytes + at;
  const uint32_t per = PatchBytesPerValue(S::modes.Get(h));
  const uint64_t dataBytes = S::dataBytes.Get(h);
  const uint64_t position = uint64_t(first) * per, gap = uint64_t(count) * per;
  // A position equal to dataBytes is allowed and opens the gap after the last value. The sums are
  // 64-bit, so a huge first or count fails here and does not wrap.
  if (position > dataBytes || dataBytes + gap > uint64_t(kPatchMaxSampleValues) * per) return 0;
  if (gap == 0) return 1;
  const uint64_t insertAt = at + S::kSize + position;
  const uint64_t newSize = image_.size + gap;
  if (newSize > kLargestPatchFile) return 0;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(newSize)));
  if (!block) return 0;
  std::memcpy(block, image_.bytes, size_t(insertAt));
  std::memcpy(block + insertAt + gap, image_.bytes + insertAt, size_t(image_.size - insertAt));
  SetImage(block, uint32_t(newSize));
  SetSizeFields(uint32_t(newSize));
  // SetImage has freed the old image, so the record pointer is taken again. The offset still holds
  // because everything before the gap was copied to the same place.
  h = image_.bytes + at;
  S::dataBytes.Set(h, uint32_t(dataBytes + gap));
  if (S::modes.Get(h) & PatchSampleModes::Looped) {
    // Loop points are byte offsets into the data. One lying exactly at the gap moves with the
    // value it marked: with 16-bit values, inserting 10 before value 100 turns a start of 200 into
    // 220.
    if (S::loopStart.Get(h) >= position) S::loopStart.Set(h, uint32_t(S::loopStart.Get(h) + gap));
    if (S::loopEnd.Get(h) >= position) S::loopEnd.Set(h, uint32_t(S::loopEnd.Get(h) + gap));
  }
  MarkModified(true);
  return 1;
}

// Removes values first to last inclusive, in place. A last beyond the data is cut to its end, and
// a range starting there or later changes nothing.
void PatchDocument::DeleteRange(int sample, uint32_t first, uint32_t last) {
  if (sample < 0 || last < first) return;
  const int64_t at = LocatePatchSample(image_.bytes, image_.size, uint32_t(sample));
  if (at < 0) return;
  uint8_t* h = image_.bytes + at;
  const uint32_t per = PatchBytesPerValue(S::modes.Get(h));
  const uint64_t dataBytes = S::dataBytes.Get(h);
  const uint64_t a = uint64_t(first) * per;
  const uint64_t b = std::min<uint64_t>((uint64_t(last) + 1) * per, dataBytes);
  if (a >= b) return;
  // The byte offset of the value before the range, where loop points inside the range end up. It
  // is 0 when the range starts at the first value.
  const uint64_t p = first ? (uint64_t(first) - 1) * per : 0;
  const uint64_t data = at + S::kSize;
  // Source and target overlap, hence memmove. The length uses the old image size, so the size
  // fields are lowered afterwards.
  std::memmove(image_.bytes + data + a, image_.bytes + data + b, size_t(image_.size - (data + b)));
  const uint32_t removed = uint32_t(b - a);
  S::dataBytes.Set(h, uint32_t(dataBytes - removed));
  SetSizeFields(image_.size - removed);
  if (S::modes.Get(h) & PatchSampleModes::Looped) {
    uint8_t fractions = S::loopFractions.Get(h);
    uint32_t start = S::loopStart.Get(h), end = S::loopEnd.Get(h);
    // Deleting 16-bit values 10 to 19 gives a = 20, b = 40 and p = 18: a start at 50 becomes 30,
    // one at 30 becomes 18, and one at 18 or less stays.
    if (start >= b) {
      start -= removed;
    } else if (start > p) {
      start = uint32_t(p);
      // The low four bits are the start's fraction and the high four the end's. A start moved to p
      // loses its fraction, while a moved end gets 15/16, the furthest it can reach past p.
      fractions &= 0xF0;
    }
    if (end >= b) {
      end -= removed;
    } else if (end > p) {
      end = uint32_t(p);
      fractions |= 0xF0;
    }
    S::loopStart.Set(h, start);
    S::loopEnd.Set(h, end);
    S::loopFractions.Set(h, fractions);
  }
  LogOperation("削除後");
  MarkModified(true);
}

void PatchDocument::DeleteSample(int sample) {
  if (sample < 0) return;
  const int64_t at = LocatePatchSample(image_.bytes, image_.size, uint32_t(sample));
  if (at < 0) return;
  // Read before the move below, which overwrites this record with whatever follows it.
  const uint64_t removed = S::kSize + uint64_t(S::dataBytes.Get(image_.bytes + at));
  std::memmove(image_.bytes + at, image_.bytes + at + removed, size_t(image_.size - (at + removed)));
  const uint32_t count = image_.SampleCount() - 1;
  SetSampleCount(image_.bytes, count);
  // Keeps the selection in range: deleting one of three samples while index 2 is selected leaves
  // 1, and deleting the only sample leaves -1, no selection.
  if (selectedSample_ >= int(count)) selectedSample_ = int(count) - 1;
  SetSizeFields(uint32_t(image_.size - removed));
  LogOperation("削除後");
  MarkModified(true);
}

uint8_t* PatchDocument::CopySample(int sample) const {
  if (sample < 0) return nullptr;
  const int64_t at = LocatePatchSample(image_.bytes, image_.size, uint32_t(sample));
  if (at < 0) return nullptr;
  const size_t bytes = S::kSize + size_t(S::dataBytes.Get(image_.bytes + at));
  // The caller releases the block with std::free. AppendSample copies a block and does not take it
  // over.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes));
  if (block) std::memcpy(block, image_.bytes + at, bytes);
  return block;
}

int PatchDocument::AppendSample(const uint8_t* sampleBlock, bool preview) {
  // Without a preview image the sample goes to the main image even when preview is set, and then
  // counts as a modification.
  PatchImage& target = preview && preview_.bytes ? preview_ : image_;
  const bool toPreview = &target == &preview_;
  if (!target.bytes || !sampleBlock) return 0;
  // sampleCount is one byte: a 256th sample would read back as none.
  const uint32_t count = target.SampleCount();
  if (count >= kPatchMaxSamples) return 0;
  const int64_t end = EndOfSamples(target);
  if (end < 0) return 0;
  const uint64_t added = S::kSize + uint64_t(S::dataBytes.Get(sampleBlock));
  const uint64_t newSize = uint64_t(end) + added;
  if (newSize > kLargestPatchFile) return 0;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(newSize)));
  if (!block) return 0;
  // Copies only up to the end of the last sample, so the new record follows it directly and
  // trailing bytes are dropped. The target is freed after both copies, so the block may lie inside
  // it.
  std::memcpy(block, target.bytes, size_t(end));
  std::memcpy(block + end, sampleBlock, size_t(added));
  SetSampleCount(block, count + 1);
  F::dataSize.Set(block + F::kOffset, uint32_t(newSize));
  std::free(target.bytes);
  target.bytes = block;
  target.size = uint32_t(newSize);
  LogOperation(toPreview ? "音色プレビュー表示" : "追加後");
  if (!toPreview) MarkModified(true);
  return 1;
}

uint8_t* PatchDocument::NewPatchImage() const {
  // Zeroed memory, so every field not set below reads as 0.
  uint8_t* image = static_cast<uint8_t*>(std::calloc(kPatchHeaderBytes, 1));
  if (!image) return nullptr;
  WritePatchIdentification(image);
  F::description.Set(image, FieldText(options.CommentText, F::description.width));
  F::instrumentCount.Set(image, 1);
  F::voiceCount.Set(image, 14);
  F::channelCount.Set(image, 1);
  F::waveformCount.Set(image, 0);
  F::masterVolume.Set(image, 127);
  F::dataSize.Set(image, kPatchHeaderBytes);
  return image;
}

uint8_t* NewSample(uint32_t dataBytes, const char* sourcePath, uint32_t sampleRate, uint32_t bytesPerValue) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(S::kSize + size_t(dataBytes)));
  if (!block) return nullptr;
  // Clears the record only; loopStart, for one, stays 0.
  std::memset(block, 0, S::kSize);
  if (sourcePath) {
    std::string_view path(sourcePath);
    // Both separators count: "a\b/kick.wav" gives "kick.wav", stored as "kick.wa".
    size_t slash = path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    S::waveName.Set(block, name.substr(0, 7));
  }
  S::dataBytes.Set(block, dataBytes);
  // The offset of the last value's first byte: 1000 bytes of 16-bit values give 998.
  S::loopEnd.Set(block, dataBytes - bytesPerValue);
  S::sampleRate.Set(block, uint16_t(sampleRate));
  S::lowFrequency.Set(block, 26986);
  S::highFrequency.Set(block, 4268980);
  S::rootFrequency.Set(block, 261626);
  S::tune.Set(block, 512);
  S::balance.Set(block, 7);
  const uint8_t rates[6] = {0x3F, 0x3F, 0x3F, 0xC5, 0x3F, 0x3F};
  const uint8_t offsets[6] = {0xF6, 0xF6, 0xF6, 0x08, 0x08, 0x08};
  for (uint32_t i = 0; i < 6; ++i) {
    S::envelopeRate.Set(block, i, rates[i]);
    S::envelopeOffset.Set(block, i, offsets[i]);
  }
  S::tremoloRate.Set(block, 0xC8);
  S::vibratoRate.Set(block, 0xC8);
  // The edits derive the width of a value from modes, so it has to match the data the caller puts
  // in.
  S::modes.Set(block, bytesPerValue == 2 ? 0x61 : 0x62);
  S::scaleFrequency.Set(block, 60);
  S::scaleFactor.Set(block, 1024);
  return block;
}

std::string MakeUniquePatchName(const std::string& folder) {
  for (int n = 0; n <= 99999999; ++n) {
    std::string name = FormatText("%08d.pat", n);
    // lstat does not follow links, so a dangling link counts as taken. So does a name whose lookup
    // fails for a reason other than ENOENT.
    struct stat st;
    if (lstat((folder + name).c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return std::string();
}

// Writes the whole patch to a temporary file in the target's folder, then moves it into place, so
// an incomplete patch never appears under the final name. A rename cannot cross file systems,
// hence the same folder.
int PatchDocument::WriteEmptyPatch(const std::string& path, std::string* written) {
  uint8_t* image = NewPatchImage();
  if (!image) return 0;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temporary = (folder.empty() ? std::string("./") : folder) + ".kestrim-new-XXXXXX";
  int fd = MakeTemporaryFile(temporary, NewFileMode());
  if (fd < 0) {
    std::free(image);
    return 0;
  }
  const bool ok = WriteAll(fd, std::string_view(reinterpret_cast<const char*>(image), kPatchHeaderBytes));
  std::free(image);
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  if (close(fd) != 0 || !ok) {
    unlink(temporary.c_str());
    return 0;
  }
  // The name was free when it was chosen; a file that appeared there since is someone's
  // and is never replaced: the move refuses an existing name and the next free one is taken.
  std::string target = path;
  // The first attempt uses the caller's path and later ones a fresh free name. The limit ends the
  // loop if other files keep taking the names.
  for (int attempt = 0; attempt < 100 && !target.empty(); ++attempt) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      if (written) *written = target;
      return 1;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the flag: a hard link refuses an existing name the same way.
      if (link(temporary.c_str(), target.c_str()) == 0) {
        unlink(temporary.c_str());
        if (written) *written = target;
        return 1;
      }
    }
    // errno comes from whichever call failed last, the rename or the link. Only an existing name
    // is worth another attempt.
    if (errno != EEXIST) break;
    std::string name = MakeUniquePatchName(folder);
    target = name.empty() ? std::string() : folder + name;
  }
  // Reached when no name could be taken, so the temporary file is removed.
  unlink(temporary.c_str());
  return 0;
}
