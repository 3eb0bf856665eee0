// Identification, locating and checking of GUS patch images.
#include "engine/instruments/patch_format.h"

#include <cmath>

#include "engine/core/build_traits.h"

// Recognises a GUS patch by its first 22 bytes and finds and checks its samples. A record's
// position is known only by walking over the records and data before it, so one bad length hides
// the samples behind it. CheckPatchSample reads fields only after LocatePatchSample has shown that
// record and data lie inside the image.
VELMO_ENGINE_BEGIN

namespace {

// The 22 bytes compared are 11 characters, a NUL, 9 characters and the literal's own ending NUL.
constexpr char kIdentification110[kPatchIdentificationBytes + 1] = "GF1PATCH110\0ID#000002";
constexpr char kIdentification100[kPatchIdentificationBytes + 1] = "GF1PATCH100\0ID#000002";

// "LIST", u32 48, "INFOISFT", u32 36: the head of the block some editors append.
constexpr uint8_t kTrailingInfoHead[20] = {'L', 'I', 'S', 'T', 48,  0,   0,  0, 'I', 'N',
                                           'F', 'O', 'I', 'S', 'F', 'T', 36, 0, 0,   0};

}  // namespace

bool IsPatchIdentification(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kPatchIdentificationBytes) return false;
  return std::memcmp(bytes, kIdentification110, kPatchIdentificationBytes) == 0 ||
         std::memcmp(bytes, kIdentification100, kPatchIdentificationBytes) == 0;
}

void WritePatchIdentification(uint8_t* bytes) {
  std::memcpy(bytes, kIdentification110, kPatchIdentificationBytes);
}

bool HasTrailingInfoChunk(const uint8_t* data, uint32_t dataBytes) {
  // The length test comes first because shorter data would put the compared bytes before its
  // start.
  return dataBytes >= kTrailingInfoChunkBytes &&
         std::memcmp(data + dataBytes - kTrailingInfoChunkBytes, kTrailingInfoHead,
                     sizeof kTrailingInfoHead) == 0;
}

double PatchLoopStartValues(const uint8_t* h) {
  uint32_t per = PatchBytesPerValue(PatchSampleHeader::modes.Get(h));
  // File positions are in bytes: a 16-bit start of 200 with fractions 0x38 gives 200 / 2 + 8 / 16
  // = 100.5.
  return double(PatchSampleHeader::loopStart.Get(h)) / per +
         (PatchSampleHeader::loopFractions.Get(h) & 15) / 16.0;
}

double PatchLoopEndValues(const uint8_t* h) {
  uint32_t per = PatchBytesPerValue(PatchSampleHeader::modes.Get(h));
  return double(PatchSampleHeader::loopEnd.Get(h)) / per +
         (PatchSampleHeader::loopFractions.Get(h) >> 4) / 16.0;
}

int NoteOfFrequency(uint32_t millihertz) {
  double f = millihertz ? double(millihertz) : 1.0;
  // The factors are 12 / ln 2 and the inverse of note 0's frequency, about 8175.8 mHz; 440000
  // gives 69.
  return int(17.312340490667562 * std::log(f * 0.00012231220585508576) + 0.5);
}

int64_t LocatePatchSample(const uint8_t* bytes, size_t size, uint32_t index) {
  if (!bytes || size < kPatchHeaderBytes) return -1;
  if (index >= PatchLayerHeader::sampleCount.Get(bytes + PatchLayerHeader::kOffset)) return -1;
  // 64 bits keep the sum from wrapping on a huge length. With 1000 data bytes in sample 0, sample
  // 1 starts at 239 + 96 + 1000 = 1335.
  uint64_t at = kPatchHeaderBytes;
  for (uint32_t i = 0;; ++i) {
    if (at + PatchSampleHeader::kSize > size) return -1;
    uint64_t end = at + PatchSampleHeader::kSize + PatchSampleHeader::dataBytes.Get(bytes + at);
    if (end > size) return -1;
    if (i == index) return int64_t(at);
    at = end;
  }
}

PatchSampleFault CheckPatchSample(const uint8_t* bytes, size_t size, uint32_t index) {
  if (!bytes || size < kPatchHeaderBytes) return PatchSampleFault::FileTooShort;
  int64_t at = LocatePatchSample(bytes, size, index);
  if (at < 0) return PatchSampleFault::OutsideFile;
  const uint8_t* h = bytes + at;
  uint8_t modes = PatchSampleHeader::modes.Get(h);
  uint32_t dataBytes = PatchSampleHeader::dataBytes.Get(h);
  uint32_t loopStart = PatchSampleHeader::loopStart.Get(h);
  uint32_t loopEnd = PatchSampleHeader::loopEnd.Get(h);
  bool looping = modes & (PatchSampleModes::Looped | PatchSampleModes::Bidirectional);
  if (dataBytes / PatchBytesPerValue(modes) > kPatchMaxSampleValues) return PatchSampleFault::TooManyValues;
  if (modes & PatchSampleModes::Sixteen) {
    if ((dataBytes & 1) || (looping && ((loopStart | loopEnd) & 1))) return PatchSampleFault::OddSixteenBit;
  }
  // Positions count from 0, so a loop end equal to dataBytes is already outside. Comparing with
  // fractions also rejects a start of 100.5 with an end of 100.25.
  if (looping && (loopEnd >= dataBytes || PatchLoopStartValues(h) > PatchLoopEndValues(h))) {
    return PatchSampleFault::LoopOutsideData;
  }
  // The loader derives pan as balance * 8 + 4 modulo 128: 15 gives 124, but 16 would wrap to 4.
  if (PatchSampleHeader::balance.Get(h) > 15) return PatchSampleFault::BalanceTooLarge;
  return PatchSampleFault::None;
}

VELMO_ENGINE_END
