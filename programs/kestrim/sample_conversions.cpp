// The conversion pipeline of the patch document and its per-sample steps.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "programs/kestrim/patch_document.h"
#include "programs/kestrim/patch_text.h"
#include "programs/kestrim/resamplers.h"

namespace {

using F = PatchFileHeader;
using I = PatchInstrumentHeader;
using L = PatchLayerHeader;
using S = PatchSampleHeader;
using M = PatchSampleModes;

// Cleared together wherever a step leaves a sample without a usable loop, so the bidirectional bit
// does not stay behind alone.
constexpr uint8_t kLoopBits = M::Looped | M::Bidirectional;

// The index counts values, not bytes, so callers holding a byte offset pass half of it. The copy
// avoids an unaligned read, as a record can begin at an odd address after 8-bit data of odd
// length.
int Value16(const uint8_t* data, uint32_t index) {
  int16_t v;
  std::memcpy(&v, data + 2 * size_t(index), 2);
  return v;
}

// Offsets of the records of samples 0 to count-1 by the layout rule; the image was checked.
std::vector<uint32_t> RecordOffsets(const PatchImage& image) {
  // Each record begins where the data of the one before ends, so these offsets are stale after any
  // change of length. The walk stops when a header no longer fits, so the list can be shorter than
  // the sample count; callers go by its size. The 64-bit offset keeps a large length from
  // wrapping.
  std::vector<uint32_t> at;
  const uint32_t count = image.SampleCount();
  at.reserve(count);
  uint64_t offset = kPatchHeaderBytes;
  for (uint32_t i = 0; i < count && offset + S::kSize <= image.size; ++i) {
    at.push_back(uint32_t(offset));
    offset += S::kSize + S::dataBytes.Get(image.bytes + offset);
  }
  return at;
}

// The odd bytes are the high bytes of the 16-bit values, so this switches signed to unsigned and
// back: 0x0000 becomes 0x8000, and a second call restores it. It must run while the data is still
// 16 bits wide.
void FlipTopBits(uint8_t* data, uint32_t dataBytes) {
  for (uint32_t k = 1; k < dataBytes; k += 2) data[k] ^= 0x80;
}

}  // namespace

// Also shown when memory runs out or a resampler fails. The number is the index from 0; where no
// single sample is to blame, callers pass the last index or 0.
void PatchDocument::TooLargeBox(int index) {
  WarningBox(
      FormatText(ActivePageText("データが大きすぎます。音色データ(%d)は使用できません").c_str(), index));
}

// Needs at + count within the image, or the unsigned length of the tail would wrap. Only
// image_.size follows; the size fields in the headers are stale until SetSizeFields runs. The
// block is not reallocated, so pointers to bytes before the cut stay good.
void PatchDocument::RemoveBytes(uint32_t at, uint32_t count) {
  std::memmove(image_.bytes + at, image_.bytes + at + count, image_.size - (at + count));
  image_.size -= count;
}

// Compares the header's field as well as the image, because RemoveBytes moves only the latter. It
// does not mark the patch modified.
bool PatchDocument::ChangedLengthTo(uint32_t size) {
  if (F::dataSize.Get(image_.FileHeader()) == size && image_.size == size) return false;
  SetSizeFields(size);
  return true;
}

// Runs either the line end repair alone or the whole pipeline: drop and sort records, widen to
// signed 16-bit, resample and trim, then put back sign and width. The outcome hangs on the
// modified flag, so a patch already modified on entry is logged, offered for saving and reported
// as converted even if no step changed it.
ConversionResult PatchDocument::Convert() {
  if (!image_.bytes) return ConversionResult::Unchanged;
  const bool wasModified = Modified();
  // The repair drops bytes anywhere in the image, so it comes without the layout check and without
  // the other steps, which rely on the lengths in the headers.
  if (options.CrlfToCr) {
    RepairLineEnds();
  } else {
    // The walks below go over sampleCount; that is the count to check.
    if (!ValidatePatch(int(image_.SampleCount()))) {
      WarningBox(ActivePageText("データが壊れています。データを変換することはできません"));
      return ConversionResult::Refused;
    }
    // A step that cannot be done (a result too large, no memory) leaves the patch as it
    // was before the conversion, not half converted.
    uint8_t* before = static_cast<uint8_t*>(std::malloc(image_.size));
    if (!before) {
      WarningBox(ActivePageText("データが大きすぎます"));
      return ConversionResult::Refused;
    }
    std::memcpy(before, image_.bytes, image_.size);
    const uint32_t beforeSize = image_.size;
    const bool beforeModified = Modified();
    // Hands the saved copy to the image, so it may run once at most and not after the copy is
    // freed below. The flag is restored too, since an earlier step may have set it before a later
    // one failed.
    auto refuse = [&] {
      SetImage(before, beforeSize);
      MarkModified(beforeModified);
      return ConversionResult::Refused;
    };

    // Dropping or reordering records changes what an index means, so both steps are left out when
    // a single sample is selected.
    const bool whole = selectedSample_ < 0;
    if (options.SingleTone && whole && image_.SampleCount() >= 2) KeepSingleTone();
    if (options.SortByPitch && whole && image_.SampleCount() >= 2 && !SortSamplesByPitch()) return refuse();
    // Must come before the widening, which would put a zero byte between the bytes of an 8-bit
    // sample's trailing chunk and so hide it from the test.
    if (options.RemoveExtraData) RemoveTrailingInfo();

    // Marks: whether each sample goes back to 8 bits and to unsigned after the work.
    std::vector<uint32_t> at = RecordOffsets(image_);
    // The steps below keep the number and order of the records, so the marks stay valid by index
    // while the offsets are read again.
    const uint32_t count = uint32_t(at.size());
    std::vector<char> narrow(count), backToUnsigned(count);
    std::vector<bool> was8Bit(count);
    bool any8 = false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t modes = S::modes.Get(image_.bytes + at[i]);
      const bool was8 = !(modes & M::Sixteen), wasUnsigned = modes & M::Unsigned;
      any8 = any8 || was8;
      was8Bit[i] = was8;
      if (InScope(i)) {
        // Make8Bit wins if both widths are asked for; with neither, the sample returns to the
        // width it had.
        narrow[i] = options.Make8Bit ? true : options.Make16Bit ? false : was8;
        backToUnsigned[i] = options.MakeSigned ? false : wasUnsigned;
      } else {
        // Samples out of scope are widened and made signed like the others, so their marks only
        // lead them back to their own format.
        narrow[i] = was8;
        backToUnsigned[i] = wasUnsigned;
      }
    }

    // Widen every 8-bit sample: the byte becomes the high byte.
    if (any8) {
      uint64_t total = kPatchHeaderBytes;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* h = image_.bytes + at[i];
        const uint64_t bytes = S::dataBytes.Get(h);
        // One byte becomes one value, so the byte count is already the value count to hold against
        // the limit.
        if (!(S::modes.Get(h) & M::Sixteen) && bytes > kPatchMaxSampleValues) {
          TooLargeBox(int(i));
          return refuse();
        }
        total += S::kSize + ((S::modes.Get(h) & M::Sixteen) ? bytes : 2 * bytes);
      }
      // A total over the file limit and a failed allocation both end as a null block and are
      // refused alike.
      uint8_t* block =
          total <= kLargestPatchFile ? static_cast<uint8_t*>(std::malloc(size_t(total))) : nullptr;
      if (!block) {
        TooLargeBox(int(count ? count - 1 : 0));
        return refuse();
      }
      std::memcpy(block, image_.bytes, kPatchHeaderBytes);
      uint8_t* out = block + kPatchHeaderBytes;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* h = image_.bytes + at[i];
        const uint32_t bytes = S::dataBytes.Get(h);
        std::memcpy(out, h, S::kSize);
        const uint8_t* in = h + S::kSize;
        uint8_t* data = out + S::kSize;
        if (S::modes.Get(h) & M::Sixteen) {
          std::memcpy(data, in, bytes);
          out += S::kSize + bytes;
          continue;
        }
        // The byte 0x12 becomes 00 12, the value 0x1200. The sign bit moves to the top of the wide
        // value, so signed and unsigned data both keep their meaning.
        for (uint32_t k = 0; k < bytes; ++k) {
          data[2 * k] = 0;
          data[2 * k + 1] = in[k];
        }
        S::dataBytes.Set(out, 2 * bytes);
        // Loop positions are byte offsets, so they double with the data: in 100 bytes an end of 99
        // becomes 198, the first byte of the last of the 200.
        S::loopStart.Set(out, 2 * S::loopStart.Get(h));
        S::loopEnd.Set(out, 2 * S::loopEnd.Get(h));
        S::modes.Set(out, S::modes.Get(h) | M::Sixteen);
        out += S::kSize + 2 * size_t(bytes);
      }
      SetImage(block, uint32_t(total));
      SetSizeFields(uint32_t(total));
      // The widened records lie further apart, so the old offsets no longer point at headers.
      at = RecordOffsets(image_);
    }
    // A sample in scope that ends in another width is a change: 8-bit data kept wide, and
    // also 16-bit data narrowed, which happens beside 8-bit samples as well as without them.
    for (uint32_t i = 0; i < count; ++i) {
      if (InScope(i) && bool(narrow[i]) != was8Bit[i]) MarkModified(true);
    }

    // Signed 16-bit values from here to the narrowing.
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* h = image_.bytes + at[i];
      if (!(S::modes.Get(h) & M::Unsigned)) continue;
      S::modes.Set(h, S::modes.Get(h) & ~M::Unsigned);
      FlipTopBits(h + S::kSize, S::dataBytes.Get(h));
      // Samples that get their unsigned form back later are not a change, so only those staying
      // signed set the flag.
      if (InScope(i) && !backToUnsigned[i]) MarkModified(true);
    }

    // The low pass comes before any change of rate, as its cutoff is taken relative to the
    // sample's current rate. Trimming comes before ReduceRate, which picks its divisor by the
    // number of values left.
    if (options.LowPass && !ApplyLowPass()) return refuse();
    if (options.PitchShift && !ApplyPitchShift()) return refuse();
    if (options.FixedRate && !ApplyFixedRate()) return refuse();
    if (options.DoubleRate && !ApplyDoubleRate()) return refuse();
    if (options.TrimQuietEnds) TrimQuietEnds();
    if (options.ShortenAfterLoop) ShortenAfterLoop();
    if (options.ReduceRate && !ReduceRate()) return refuse();
    if (options.HalfRate && !ApplyHalfRate()) return refuse();
    std::free(before);

    at = RecordOffsets(image_);
    for (uint32_t i = 0; i < count; ++i) {
      if (!backToUnsigned[i]) continue;
      uint8_t* h = image_.bytes + at[i];
      // Done before the narrowing because the flip works on high bytes of 16-bit values; the
      // narrowing then keeps exactly those bytes.
      S::modes.Set(h, S::modes.Get(h) | M::Unsigned);
      FlipTopBits(h + S::kSize, S::dataBytes.Get(h));
    }

    // Narrowing, from the last sample down so the offsets of those before stay valid.
    for (uint32_t i = count; i-- > 0;) {
      if (!narrow[i]) continue;
      uint8_t* h = image_.bytes + at[i];
      uint8_t* data = h + S::kSize;
      const uint32_t n = S::dataBytes.Get(h);
      uint32_t j = 0;
      // Leading values whose high bytes are 0 would start a signed 8-bit sample with 0s.
      while (j + 2 < n && data[j + 1] == 0 && data[j + 3] == 0) j += 2;
      // One of the leading zeros stays. With high bytes 0, 0, 0, 5, 6 the data is 10 bytes, j
      // stops at 4 and three bytes remain: 0, 5, 6.
      uint32_t bytes = (n - j) / 2;
      // Works in place because the byte read lies ahead of the byte written. The low byte is
      // dropped without rounding: 0x12FF becomes 0x12.
      for (uint32_t k = 0; k < bytes; ++k) data[k] = data[j + 2 * k + 1];
      S::modes.Set(h, S::modes.Get(h) & ~M::Sixteen);
      const uint32_t loopStart = S::loopStart.Get(h), loopEnd = S::loopEnd.Get(h);
      uint32_t start = loopStart < j ? 0 : (loopStart - j) / 2;
      // A loop end inside the dropped lead becomes larger than any length, so the test below moves
      // it to the last value. Otherwise the lead is taken off and the rest halved: 10 with j at 4
      // gives 3.
      uint32_t end = loopEnd < j ? 0xFFFFFFFFu : (loopEnd - j) / 2;
      while (bytes >= 2 && data[bytes - 1] == 0 && data[bytes - 2] == 0) --bytes;
      if (bytes == 0) {
        // An empty sample has no last value for its loop.
        S::modes.Set(h, S::modes.Get(h) & ~kLoopBits);
        start = end = 0;
      } else if (end >= bytes) {
        end = bytes - 1;
        // A loop must end after it starts. With 40 bytes left, a loop from 39 to 60 is cut to end
        // at 39, so its bits are cleared and the fields span the whole sample.
        if (end <= start) {
          S::modes.Set(h, S::modes.Get(h) & ~kLoopBits);
          start = 0;
          end = bytes - 1;
        }
      }
      S::dataBytes.Set(h, bytes);
      S::loopStart.Set(h, start);
      S::loopEnd.Set(h, end);
      RemoveBytes(at[i] + S::kSize + bytes, n - bytes);
    }
    // The narrowing cut bytes without touching the size fields; this brings them into line before
    // the sizes below are derived.
    ChangedLengthTo(image_.size);

    // SetCommentIfChanged reads the modified flag, so this has to follow all the steps that may
    // set it.
    if (options.SetComment || (options.SetCommentIfChanged && Modified())) {
      F::description.Set(image_.FileHeader(), FieldText(options.CommentText, F::description.width));
      MarkModified(true);
    }
  }

  if (!Modified()) return wasModified ? ConversionResult::Converted : ConversionResult::Unchanged;
  const uint32_t dataSize = F::dataSize.Get(image_.FileHeader());
  // Both sizes derive from dataSize and must follow the last change of length: 1239 gives 1047 and
  // 1000.
  I::instrumentSize.Set(image_.InstrumentHeader(), dataSize - 192);
  L::layerSize.Set(image_.LayerHeader(), dataSize - 239);
  LogOperation("変換後");
  if (options.SaveAfterConvert) {
    // Yes saves, No leaves the file alone and the conversion counts as done; Cancel and a
    // failed save keep the modified flag, so the converted patch is not lost unasked.
    if (!SavePrompt()) return ConversionResult::Cancelled;
    MarkModified(false);
  }
  return ConversionResult::Converted;
}

// Drops each 0D that stands directly before a 0A and keeps the 0A: 41 0D 0A 42 becomes 41 0A 42. A
// lone 0D stays, also as the last byte. The write position never passes the read position, so one
// pass in place is enough.
void PatchDocument::RepairLineEnds() {
  uint32_t w = 0;
  for (uint32_t r = 0; r < image_.size; ++r) {
    if (image_.bytes[r] == 0x0D && r + 1 < image_.size && image_.bytes[r + 1] == 0x0A) continue;
    image_.bytes[w++] = image_.bytes[r];
  }
  if (w == image_.size) return;
  SetSizeFields(w);
  MarkModified(true);
}

// Keeps the sample whose root is nearest note 60 and, on a tie, the later one: notes 58, 62, 67
// lie 2, 2 and 7 away, so the second stays.
void PatchDocument::KeepSingleTone() {
  std::vector<uint32_t> at = RecordOffsets(image_);
  if (at.empty()) return;
  uint32_t best = 0;
  int bestDistance = 0;
  for (uint32_t i = 0; i < at.size(); ++i) {
    // A root of 0 ranks as 1 Hz/1000, as the note of a frequency takes it.
    const int distance = std::abs(NoteOfFrequency(S::rootFrequency.Get(image_.bytes + at[i])) - 60);
    if (i == 0 || distance <= bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  const uint32_t bytes = S::kSize + S::dataBytes.Get(image_.bytes + at[best]);
  // The record moves down to the first slot and may overlap its old place, hence memmove.
  // Afterwards the old offsets are useless and the header is found at the fixed start.
  std::memmove(image_.bytes + kPatchHeaderBytes, image_.bytes + at[best], bytes);
  uint8_t* h = image_.bytes + kPatchHeaderBytes;
  L::sampleCount.Set(image_.LayerHeader(), 1);
  F::waveformCount.Set(image_.FileHeader(), 1);
  // The samples that covered other frequencies are gone, so the one left gets this fixed range
  // whatever it had before.
  S::lowFrequency.Set(h, 26986);
  S::highFrequency.Set(h, 4268980);
  SetSizeFields(kPatchHeaderBytes + bytes);
  MarkModified(true);
}

// Returns false only when memory runs out; true may also mean that the order was already right and
// nothing was marked. Only indexes are sorted, then the records, which differ in length, are
// copied to a new block. Equal roots keep their order: 440, 220, 440 gives 1, 0, 2.
bool PatchDocument::SortSamplesByPitch() {
  std::vector<uint32_t> at = RecordOffsets(image_);
  auto root = [&](uint32_t i) { return S::rootFrequency.Get(image_.bytes + at[i]); };
  std::vector<uint32_t> order(at.size());
  std::iota(order.begin(), order.end(), 0u);
  if (std::is_sorted(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return root(a) < root(b); }))
    return true;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return root(a) < root(b); });
  uint8_t* block = static_cast<uint8_t*>(std::malloc(image_.size));
  if (!block) {
    TooLargeBox(0);
    return false;
  }
  std::memcpy(block, image_.bytes, kPatchHeaderBytes);
  uint32_t out = kPatchHeaderBytes;
  for (uint32_t i : order) {
    const uint32_t bytes = S::kSize + S::dataBytes.Get(image_.bytes + at[i]);
    std::memcpy(block + out, image_.bytes + at[i], bytes);
    out += bytes;
  }
  std::memcpy(block + out, image_.bytes + out, image_.size - out);  // nothing, once checked
  SetImage(block, image_.size);
  MarkModified(true);
  return true;
}

void PatchDocument::RemoveTrailingInfo() {
  EachSampleInScope([this](uint32_t, uint32_t at) {
    uint8_t* h = image_.bytes + at;
    const uint32_t bytes = S::dataBytes.Get(h);
    if (!HasTrailingInfoChunk(h + S::kSize, bytes)) return true;
    const uint32_t left = bytes - kTrailingInfoChunkBytes;
    const uint32_t per = PatchBytesPerValue(S::modes.Get(h));
    S::dataBytes.Set(h, left);
    // The loop end may not point past the last value, which starts one value's width before the
    // end: with 1000 bytes left that is 998 for 16-bit data and 999 for 8-bit.
    const uint32_t last = left >= per ? left - per : 0;
    if (S::loopEnd.Get(h) > last) S::loopEnd.Set(h, last);
    RemoveBytes(at + S::kSize + left, kTrailingInfoChunkBytes);
    return true;
  });
}

// Goes from the last sample to the first, so a step may shorten its own record without moving
// those still to come. A step returning false ends the walk. The modified flag is set here only if
// the image's length changed, and also when a step failed after others had cut bytes.
bool PatchDocument::EachSampleInScope(const std::function<bool(uint32_t index, uint32_t at)>& step) {
  const std::vector<uint32_t> at = RecordOffsets(image_);
  const uint32_t size = image_.size;
  bool ok = true;
  for (uint32_t i = uint32_t(at.size()); ok && i-- > 0;) {
    if (InScope(i)) ok = step(i, at[i]);
  }
  if (image_.size != size) {
    SetSizeFields(image_.size);
    MarkModified(true);
  }
  return ok;
}

// ---- the resampling steps ---------------------------------------------------------------------

bool PatchDocument::Rebuild(Resampler which) {
  // Works in two passes: the first plans each sample's new length and checks the limits, the
  // second fills a new block. The image stays untouched until the block is complete.
  std::vector<uint32_t> at = RecordOffsets(image_);
  const uint32_t count = uint32_t(at.size());
  // The constant is ln 2 / 12, so k is 2 to the power of semitones / 12: 12 gives 2, and -12 gives
  // 0.5.
  const double k = std::exp(options.PitchShiftSemitones * 0.05776226504666211);
  // What becomes of each sample: copied, or resampled to a rate and a length.
  enum class Kind { Copy, Sinc, Cubic };
  struct Plan {
    Kind kind = Kind::Copy;
    uint32_t rate = 0;
    uint64_t bytes = 0;
  };
  std::vector<Plan> plan(count);
  bool rebuild = false;
  uint64_t total = kPatchHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* h = image_.bytes + at[i];
    const uint32_t rate = S::sampleRate.Get(h), values = S::dataBytes.Get(h) / 2;
    Plan& p = plan[i];
    p.bytes = S::dataBytes.Get(h);
    if (InScope(i)) {
      uint64_t resampled = 0;
      switch (which) {
        case Resampler::LowPass:
          // A cutoff at or above the sample's rate would pass all it holds: copied as it is.
          rebuild = true;
          if (options.LowPassHz < int(rate)) p.kind = Kind::Sinc;
          resampled = values;
          break;
        case Resampler::PitchShift:
          rebuild = true;
          p.kind = Kind::Sinc;
          resampled = SincValueCount(values, 512, 512 * k);
          break;
        // A rate of 0 gives no ratio to resample by; such a sample is copied.
        case Resampler::FixedRate:
          if (rate != 0 && options.FixedRateHz >= 1 && rate != uint32_t(options.FixedRateHz)) {
            p.rate = uint32_t(std::min(options.FixedRateHz, 65535));
          }
          break;
        case Resampler::DoubleRate:
          // The limit keeps the doubled rate within 16 bits: 32766 gives 65532.
          if (rate != 0 && int(rate) < options.DoubleRateThreshold && rate < 0x7FFF) p.rate = 2 * rate;
          break;
        case Resampler::HalfRate:
          // Rounding up keeps a rate of 1 from becoming 0, which would mean no change: 11025 gives
          // 5513.
          if (rate != 0 && int(rate) > options.HalfRateThreshold) p.rate = (rate + 1) / 2;
          break;
      }
      if (p.rate) {
        rebuild = true;
        p.kind = Kind::Cubic;
        resampled = CubicValueCount(values, double(p.rate) / rate);
      }
      if (p.kind != Kind::Copy) {
        if (resampled > kPatchMaxSampleValues) {
          TooLargeBox(int(i));
          return false;
        }
        p.bytes = 2 * resampled;
      }
    }
    total += S::kSize + p.bytes;
  }
  if (!rebuild) return true;
  uint8_t* block = total <= kLargestPatchFile ? static_cast<uint8_t*>(std::malloc(size_t(total))) : nullptr;
  if (!block) {
    TooLargeBox(int(count - 1));
    return false;
  }
  std::memcpy(block, image_.bytes, kPatchHeaderBytes);
  uint64_t out = kPatchHeaderBytes;
  const bool ctrl = CtrlKeyDown();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* h = image_.bytes + at[i];
    bool ok = true;
    if (plan[i].kind == Kind::Copy) {
      std::memcpy(block + out, h, S::kSize + size_t(S::dataBytes.Get(h)));
    } else if (plan[i].kind == Kind::Cubic) {
      ok = ResampleCubic(block + out, h, plan[i].rate, ctrl);
    } else if (which == Resampler::LowPass) {
      ok = ResampleSinc(block + out, h, 90, 1, double(options.LowPassHz) / S::sampleRate.Get(h), 1, ctrl);
    } else {
      ok = ResampleSinc(block + out, h, 85, 512, 1.0, 512 * k, ctrl);
    }
    // The planned length fixes where the next record starts, so a resampler that wrote another
    // length would break the layout. The block is still owned here and must be freed.
    if (!ok || S::dataBytes.Get(block + out) != plan[i].bytes) {
      std::free(block);
      TooLargeBox(int(i));
      return false;
    }
    out += S::kSize + plan[i].bytes;
  }
  SetImage(block, uint32_t(total));
  SetSizeFields(uint32_t(total));
  MarkModified(true);
  return true;
}

bool PatchDocument::ApplyLowPass() { return Rebuild(Resampler::LowPass); }
bool PatchDocument::ApplyPitchShift() { return Rebuild(Resampler::PitchShift); }
bool PatchDocument::ApplyFixedRate() { return Rebuild(Resampler::FixedRate); }
bool PatchDocument::ApplyDoubleRate() { return Rebuild(Resampler::DoubleRate); }
bool PatchDocument::ApplyHalfRate() { return Rebuild(Resampler::HalfRate); }

// Very short samples and rates under 20000 are left alone. At 44100, 200000 values go to a
// quarter, 11025, and 50000 values to a third, 14700; at 22050, 50000 values go to half, 11025.
bool PatchDocument::ReduceRate() {
  const bool ctrl = CtrlKeyDown();
  return EachSampleInScope([this, ctrl](uint32_t i, uint32_t at) {
    uint8_t* h = image_.bytes + at;
    const uint32_t values = S::dataBytes.Get(h) / 2, rate = S::sampleRate.Get(h);
    if (values < 3000 || rate < 20000) return true;
    uint32_t newRate = (rate + 2) / 3;
    if (values >= 150000) {
      newRate = (rate + 3) / 4;
    } else if (values < 100000 && rate < 30000) {
      newRate = (rate + 1) / 2;
    }
    // Into a scratch block: the gain's second pass must read the data as it was.
    const uint64_t h2 = CubicValueCount(values, double(newRate) / rate);
    uint8_t* scratch = static_cast<uint8_t*>(std::malloc(S::kSize + size_t(2 * h2)));
    // Samples with higher indexes may already be replaced when this fails; Convert then puts the
    // saved image back.
    if (!scratch || !ResampleCubic(scratch, h, newRate, ctrl)) {
      std::free(scratch);
      TooLargeBox(int(i));
      return false;
    }
    const uint32_t oldBytes = S::dataBytes.Get(h), bytes = S::dataBytes.Get(scratch);
    // The new record is written over the old one, so it must not be longer; the unsigned
    // difference below would wrap as well.
    std::memcpy(h, scratch, S::kSize + bytes);
    std::free(scratch);
    RemoveBytes(at + S::kSize + bytes, oldBytes - bytes);
    return true;
  });
}

// Shortens a run of equal values at either end to a single value, if that value is quiet enough:
// below 1024 at the start, below 256 at the end. At least one value stays, so count - 1 below
// cannot wrap.
void PatchDocument::TrimQuietEnds() {
  EachSampleInScope([this](uint32_t, uint32_t at) {
    uint8_t* h = image_.bytes + at;
    uint8_t* data = h + S::kSize;
    uint32_t bytes = S::dataBytes.Get(h);
    if (bytes < 2) return true;
    const int first = Value16(data, 0);
    if (std::abs(first) < 1024) {
      // For 5, 5, 5, 5, 9 j stops at 6, so three values go and 5, 9 stays. Loop positions move
      // down by the same 6 bytes, or to 0 if they lay in the part cut off.
      uint32_t j = 0;
      while (j + 2 < bytes && Value16(data, j / 2) == first && Value16(data, j / 2 + 1) == first) j += 2;
      if (j > 0) {
        RemoveBytes(at + S::kSize, j);
        bytes -= j;
        S::dataBytes.Set(h, bytes);
        const uint32_t start = S::loopStart.Get(h), end = S::loopEnd.Get(h);
        S::loopStart.Set(h, start < j ? 0 : start - j);
        S::loopEnd.Set(h, end < j ? 0 : end - j);
      }
    }
    const uint32_t count = bytes / 2;
    const int last = Value16(data, count - 1);
    if (std::abs(last) < 256) {
      uint32_t k = 0;
      // For 9, 3, 3, 3 k reaches 4 bytes, which leaves 9, 3.
      for (uint32_t idx = count - 1; idx >= 1 && Value16(data, idx) == last && Value16(data, idx - 1) == last;
           --idx) {
        k += 2;
      }
      if (k > 0) {
        bytes -= k;
        S::dataBytes.Set(h, bytes);
        if (S::loopEnd.Get(h) >= bytes) {
          // The last value starts at bytes - 2. If that is not after the loop's start, no loop is
          // left and its bits go.
          S::loopEnd.Set(h, bytes - 2);
          if (S::loopEnd.Get(h) <= S::loopStart.Get(h)) {
            S::modes.Set(h, S::modes.Get(h) & ~kLoopBits);
            S::loopStart.Set(h, 0);
            S::loopEnd.Set(h, bytes - 2);
          }
        }
        RemoveBytes(at + S::kSize + bytes, k);
      }
    }
    return true;
  });
}

// Cuts the data behind the loop at the first low point after it. Only bytes past the loop end go,
// so the loop fields need no change.
void PatchDocument::ShortenAfterLoop() {
  EachSampleInScope([this](uint32_t, uint32_t at) {
    uint8_t* h = image_.bytes + at;
    if (!(S::modes.Get(h) & M::Looped)) return true;
    const uint8_t* data = h + S::kSize;
    const uint32_t bytes = S::dataBytes.Get(h), loopEnd = S::loopEnd.Get(h);
    // Added in 64 bits so that a loop end near the top of the range cannot wrap and pass for a
    // small one.
    if (uint64_t(loopEnd) + 2 >= bytes) return true;
    const uint32_t e = loopEnd + 2;
    const int g = std::abs(Value16(data, loopEnd / 2));
    int m = g;
    uint32_t pos = e;
    // Follows the absolute values up to a peak, then down while they fall. With 100 at the loop
    // end and 120, 90, 40, 60 behind it, the walk stops before 60.
    while (pos < bytes && std::abs(Value16(data, pos / 2)) >= m) {
      m = std::abs(Value16(data, pos / 2));
      pos += 2;
    }
    while (pos < bytes && std::abs(Value16(data, pos / 2)) < m) {
      m = std::abs(Value16(data, pos / 2));
      pos += 2;
    }
    // The tail is kept only if it falls below the loop end's level: 40 is under 100, so the data
    // ends after 40. With 120, 110, 130 the low point is 110, so the cut comes right behind the
    // loop.
    const uint32_t newBytes = std::min(m < g ? pos : e, bytes);
    if (newBytes == bytes) return true;
    S::dataBytes.Set(h, newBytes);
    RemoveBytes(at + S::kSize + newBytes, bytes - newBytes);
    return true;
  });
}
