// WAVE import and export of the patch document through RIFF file I/O, on disk files and
// on memory files over the global blocks the clipboard carries.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/output/file_modes.h"
#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/patch_text.h"

namespace {

using S = PatchSampleHeader;
using M = PatchSampleModes;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool WriteExactly(HMMIO file, const void* bytes, uint32_t count) {
  return mmioWrite(file, static_cast<const char*>(bytes), int32_t(count)) == int32_t(count);
}

// Reads `count` bytes in pieces an int32 count can carry.
bool ReadExactly(HMMIO file, uint8_t* to, uint64_t count) {
  while (count > 0) {
    const int32_t piece = int32_t(std::min<uint64_t>(count, 1u << 30));
    if (mmioRead(file, reinterpret_cast<char*>(to), piece) != piece) return false;
    to += piece;
    count -= uint64_t(piece);
  }
  return true;
}

// The format's frames from the file's position at the data; false when memory or the data
// runs out.
bool ReadFrames(HMMIO file, const PatchDocument::WaveFormat& format, std::vector<uint8_t>& frames) {
  try {
    frames.resize(size_t(uint64_t(format.frames) * format.channels * (format.bitsPerValue / 8)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return ReadExactly(file, frames.data(), frames.size());
}

// A memory file over a locked global block, closed and unlocked with the object.
class MemoryFile {
 public:
  MemoryFile(HGLOBAL block, uint32_t flags) : block_(block) {
    void* bytes = block ? GlobalLock(block) : nullptr;
    if (!bytes) return;
    locked_ = true;
    MMIOINFO info;
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = static_cast<char*>(bytes);
    info.cchBuffer = int32_t(std::min<size_t>(GlobalSize(block), 0x7FFFFFFF));
    file_ = mmioOpen(nullptr, &info, flags);
  }
  ~MemoryFile() {
    if (file_) mmioClose(file_, 0);
    if (locked_) GlobalUnlock(block_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  HMMIO get() const { return file_; }

 private:
  HGLOBAL block_;
  bool locked_ = false;
  HMMIO file_ = nullptr;
};

}  // namespace

bool PatchDocument::ReadWaveFormat(HMMIO file, WaveFormat& format) {
  format = WaveFormat();
  MMCKINFO riff;
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) != 0) return false;
  MMCKINFO fmt;
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(file, &fmt, &riff, MMIO_FINDCHUNK) != 0) return false;
  if (fmt.cksize != 16 && fmt.cksize != 18) return false;
  uint8_t bytes[18];
  if (!ReadExactly(file, bytes, fmt.cksize)) return false;
  if (Get16(bytes) != 1) return false;
  format.channels = Get16(bytes + 2);
  format.rate = Get32(bytes + 4);
  format.bitsPerValue = Get16(bytes + 14);
  // Only what a patch sample can hold: one or two channels of 8 or 16 bits at a rate its
  // 16-bit field carries. A channel count of 0 would divide the frames by zero.
  if (format.channels != 1 && format.channels != 2) return false;
  if (format.bitsPerValue != 8 && format.bitsPerValue != 16) return false;
  if (format.rate < 1 || format.rate > 65535) return false;
  if (mmioAscend(file, &fmt, 0) != 0) return false;
  MMCKINFO data;
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(file, &data, &riff, MMIO_FINDCHUNK) != 0) return false;
  format.frames = data.cksize / format.channels / (format.bitsPerValue / 8);
  return true;
}

int PatchDocument::WriteWaveRange(HMMIO file, int sample, uint32_t first, uint32_t last) const {
  return WriteWaveRangeOf(CurrentImage(), file, sample, first, last);
}

int PatchDocument::WriteWaveRangeOf(const PatchImage& image, HMMIO file, int sample, uint32_t first,
                                    uint32_t last) const {
  if (!file || sample < 0 || last < first) return 0;
  const uint8_t* h = image.SampleHeader(uint32_t(sample));
  if (!h) return 0;
  const uint8_t modes = S::modes.Get(h);
  const uint32_t per = PatchBytesPerValue(modes);
  const uint64_t from = uint64_t(first) * per, to = (uint64_t(last) + 1) * per;
  if (to > S::dataBytes.Get(h)) return 0;
  const uint32_t bytes = uint32_t(to - from);
  const uint8_t* data = h + S::kSize + from;
  // WAVE's own forms: 16-bit signed, 8-bit unsigned.
  std::vector<uint8_t> converted;
  if (per == 2 ? (modes & M::Unsigned) : !(modes & M::Unsigned)) {
    converted.assign(data, data + bytes);
    for (uint32_t k = per - 1; k < bytes; k += per) converted[k] ^= 0x80;
    data = converted.data();
  }
  uint8_t header[44];
  BuildWaveHeader(header, 1, S::sampleRate.Get(h), int(per), bytes);
  // No pad byte after odd data and no other chunk: 44 bytes and the values, exactly.
  return WriteExactly(file, header, sizeof header) && WriteExactly(file, data, bytes) ? 1 : 0;
}

int PatchDocument::ReadWaveAsSamples(HMMIO file, const char* sourcePath) {
  if (!file || !image_.bytes) return 0;
  WaveFormat format;
  if (!ReadWaveFormat(file, format)) return 0;
  // Both channels or none: a stereo WAVE needs two free places.
  if (image_.SampleCount() + format.channels > kPatchMaxSamples) return 0;
  if (format.frames > kPatchMaxSampleValues) {
    WarningBox(ActivePageText("データが大きすぎます。先頭の部分を使用します"));
    format.frames = kPatchMaxSampleValues;
  }
  const uint32_t per = format.bitsPerValue / 8;
  const uint64_t frameBytes = uint64_t(per) * format.channels;
  std::vector<uint8_t> frames;
  if (!ReadFrames(file, format, frames)) return 0;
  uint8_t* block = NewSample(format.frames * per, sourcePath, format.rate, per);
  if (!block) return 0;
  int result = 1;
  for (uint32_t channel = 0; channel < format.channels && result; ++channel) {
    uint8_t* data = block + S::kSize;
    for (uint32_t f = 0; f < format.frames; ++f)
      std::memcpy(data + f * per, &frames[f * frameBytes + channel * per], per);
    result = AppendSample(block, false);
  }
  std::free(block);
  if (result) MarkModified(true);
  return result;
}

uint32_t PatchDocument::InsertWave(HMMIO file, int sample, uint32_t position) {
  if (!file || sample < 0) return 0;
  const uint8_t* h = image_.SampleHeader(uint32_t(sample));
  if (!h) return 0;
  WaveFormat format;
  if (!ReadWaveFormat(file, format)) return 0;
  const uint8_t modes = S::modes.Get(h);
  const uint32_t per = PatchBytesPerValue(modes);
  const uint32_t current = S::dataBytes.Get(h) / per;
  if (current > kPatchMaxSampleValues || position > current) return 0;
  if (uint64_t(format.frames) + current > kPatchMaxSampleValues) {
    WarningBox(ActivePageText("データが大きすぎます。先頭の部分を使用します"));
    format.frames = kPatchMaxSampleValues - current;
  }
  if (format.frames == 0) return 0;
  const uint32_t wavePer = format.bitsPerValue / 8;
  const uint64_t frameBytes = uint64_t(wavePer) * format.channels;
  std::vector<uint8_t> frames;
  if (!ReadFrames(file, format, frames)) return 0;
  if (!InsertRange(sample, position, format.frames)) return 0;
  uint8_t* out = image_.SampleData(uint32_t(sample)) + uint64_t(position) * per;
  const bool toUnsigned = modes & M::Unsigned;
  for (uint32_t f = 0; f < format.frames; ++f) {
    const uint8_t* in = &frames[f * frameBytes];
    // The first channel as a 16-bit signed value, then in the sample's own form.
    const int v = wavePer == 2 ? int16_t(Get16(in)) : int(in[0]) * 256 - 0x8000;
    const uint16_t word = uint16_t(toUnsigned ? v + 0x8000 : v);
    if (per == 2) {
      out[2 * f] = uint8_t(word);
      out[2 * f + 1] = uint8_t(word >> 8);
    } else {
      out[f] = uint8_t(word >> 8);
    }
  }
  LogOperation("挿入後");
  MarkModified(true);
  return format.frames;
}

HGLOBAL PatchDocument::WaveBlockOf(int sample, uint32_t first, uint32_t last, bool wholeSample) const {
  // A whole sample is the main image's; a range is of the image shown, as the view selects it.
  const PatchImage& image = wholeSample ? image_ : CurrentImage();
  const uint8_t* h = sample >= 0 ? image.SampleHeader(uint32_t(sample)) : nullptr;
  if (!h) return nullptr;
  const uint32_t per = PatchBytesPerValue(S::modes.Get(h));
  if (wholeSample) {
    if (S::dataBytes.Get(h) < per) return nullptr;
    first = 0;
    last = S::dataBytes.Get(h) / per - 1;
  }
  if (last < first) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 44 + (uint64_t(last) - first + 1) * per);
  if (!block) return nullptr;
  int written = 0;
  {
    MemoryFile file(block, MMIO_READWRITE);
    written = file.get() ? WriteWaveRangeOf(image, file.get(), sample, first, last) : 0;
  }
  if (!written) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

int PatchDocument::ReadWaveBlock(HGLOBAL block) {
  MemoryFile file(block, MMIO_READ);
  return file.get() ? ReadWaveAsSamples(file.get(), nullptr) : 0;
}

uint32_t PatchDocument::InsertWaveBlock(HGLOBAL block, int sample, uint32_t position) {
  MemoryFile file(block, MMIO_READ);
  return file.get() ? InsertWave(file.get(), sample, position) : 0;
}
