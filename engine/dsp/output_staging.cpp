// Output staging: decimation of oversampled chunks and collection of whole fragments
// before they go to the current output mode.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/encoding.h"
#include "engine/core/numeric.h"
#include "engine/core/synth_engine.h"
#include "engine/dsp/mix_kernels.h"
#include "engine/output/play_mode.h"

VELMO_ENGINE_BEGIN

namespace {

// Decimation filters without the FIR, by oversampling shift s: 2^s coefficients that sum
// to 2^(s + 3), applied to input values shifted right by s + 3.
const int kTableFilter1[2] = {13, 3};
const int kTableFilter2[4] = {15, 11, 5, 1};
const int kTableFilter3[8] = {16, 16, 13, 10, 6, 3, 1, -1};
const int kTableFilter4[16] = {17, 17, 16, 15, 14, 12, 11, 9, 7, 5, 3, 2, 1, 1, -1, -1};

// Output frames the staging buffer holds, by its allocation rule.
int StageCapacity(const PlayParams& p) {
  const int k = velmo::Build::kMaxChunk;
  if (p.OverSampleShift == 0) return k << p.Halvings;
  return p.OverSampleShift == 1 ? 2 * k : k;
}

void DecimateFir(const PlayParams& p, int32_t* out, int frames) {
  // The history lies just before the mix buffer.
  ActiveMixKernels().decimateFir(out, p.MixStart, frames, 1 << p.OverSampleShift, p.ChannelShift ? 2 : 1,
                                 p.FirTaps);
}

// Keeps the last 31 frames of everything mixed so far ahead of the mix buffer.
void KeepFirHistory(const PlayParams& p, int n) {
  const int shift = p.ChannelShift ? 1 : 0;
  int32_t* history = p.MixStart - (kFirTaps << shift);
  if (n >= kFirTaps) {
    std::memcpy(history, p.MixStart + ((n - kFirTaps) << shift), sizeof(int32_t) * (kFirTaps << shift));
  } else {
    std::memmove(history, history + (n << shift), sizeof(int32_t) * ((kFirTaps - n) << shift));
    std::memcpy(history + ((kFirTaps - n) << shift), p.MixStart, sizeof(int32_t) * (n << shift));
  }
}

void DecimateTable(const PlayParams& p, int32_t* out, int frames) {
  const int shift = p.ChannelShift ? 1 : 0;
  const int channels = 1 << shift;
  const int s = p.OverSampleShift;
  const int d = 1 << s;
  static const int* const filters[5] = {nullptr, kTableFilter1, kTableFilter2, kTableFilter3, kTableFilter4};
  const int* coeff = s <= 4 ? filters[s] : nullptr;
  const int32_t* in = p.MixStart;
  for (int j = 0; j < frames; ++j) {
    for (int c = 0; c < channels; ++c) {
      int32_t sum = 0;
      if (coeff) {
        for (int k = 0; k < d; ++k) sum += (in[((d * j + k) << shift) + c] >> (s + 3)) * coeff[k];
      } else {
        // Shifts beyond the tables (output rates below 6 kHz) average the frames.
        for (int k = 0; k < d; ++k) sum += in[((d * j + k) << shift) + c] >> s;
      }
      out[(j << shift) + c] = sum;
    }
  }
}

// Peak limiter: the song gain sets the level from the song's statistics, so the loudest
// songs can pass full scale, and the conversion to PCM would clip them. The output runs
// the look-ahead (1.5 ms) behind the mix, whatever the blocks it comes in, so that the
// gain can fall into every peak before it arrives: the gain of a frame is the average
// over the look-ahead of the smallest gain that any frame within the look-ahead after it
// needs, which is never more than the frame's own need and changes by at most the depth
// of the peak over the look-ahead per frame. It recovers in about 50 ms. While no peak is
// near, frames pass unchanged (only delayed).
class PeakLimiter {
 public:
  static constexpr int kMaxLookAhead = 1024;

  void Reset() {
    lookAhead_ = 0;
    channels_ = 0;
  }

  void Process(const PlayParams& p, int32_t* frames, int count) {
    Start(p);
    const int L = lookAhead_, ch = channels_;
    bool over = false;
    for (int i = 0; i < count * ch; ++i) over |= frames[i] > ceiling_ || frames[i] < -ceiling_;
    ShiftThroughDelay(frames, count);
    const uint64_t first = arrived_;
    arrived_ += uint64_t(count);
    if (!over && gain_ == kOne && first > lastOver_ + 2 * uint64_t(L) + 1) return;
    for (int i = 0; i < count; ++i) {
      // Frame i of the output left the mix L frames before the one arriving now.
      const int j = i + L;
      const int32_t* in = j < count ? frames + j * ch : delay_ + (j - count) * ch;
      const uint64_t n = first + uint64_t(i);
      int32_t need = kOne;
      const int64_t peak = FramePeak(in);
      if (peak > ceiling_) {
        need = int32_t((int64_t(ceiling_) << kGainBits) / peak);
        lastOver_ = n;
      }
      // The smallest need over the last L + 1 frames arrived, kept as a queue of rising needs.
      while (queued_ > 0 && Back().need >= need) --queued_;
      Push({n, need});
      while (Front().frame + uint64_t(L) < n) PopFront();
      const int32_t smallest = Front().need;
      windowSum_ += smallest - window_[windowAt_];
      window_[windowAt_] = smallest;
      if (++windowAt_ > L) windowAt_ = 0;
      const int32_t average = int32_t(windowSum_ / (L + 1));
      gain_ = std::min(average, gain_ >= kOne - recovery_ ? kOne : gain_ + recovery_);
      if (gain_ == kOne) continue;
      int32_t* out = frames + i * ch;
      for (int c = 0; c < ch; ++c) out[c] = Scale(out[c], gain_);
    }
  }

 private:
  static constexpr int kGainBits = 30;
  static constexpr int32_t kOne = int32_t(1) << kGainBits;
  struct Need {
    uint64_t frame;
    int32_t need;
  };

  // The largest magnitude the output's sample width holds one step inside full scale,
  // the same on both sides, as a mix value.
  static int32_t CeilingFor(int encoding) {
    switch (EncodingWidthCode(encoding)) {
      case 0:
        return (128 - 2) << 21;
      case 2:
        return (0x800000 - 2) << 5;
      default:
        return (32768 - 2) << 13;
    }
  }

  // A new stream (the first write after a reset, or another format) starts with silence
  // in the delay and no peak in sight.
  void Start(const PlayParams& p) {
    const int channels = p.ChannelShift ? 2 : 1;
    const int rate = std::max(p.PlayRate, 1);
    const int lookAhead = std::clamp(rate * 3 / 2000, 1, kMaxLookAhead);
    const int32_t ceiling = CeilingFor(p.Encoding);
    if (lookAhead == lookAhead_ && channels == channels_ && ceiling == ceiling_) return;
    lookAhead_ = lookAhead;
    channels_ = channels;
    ceiling_ = ceiling;
    recovery_ = kOne / std::max(rate / 20, 1);
    std::memset(delay_, 0, sizeof delay_);
    gain_ = kOne;
    head_ = queued_ = 0;
    std::fill(window_, window_ + lookAhead + 1, kOne);
    windowSum_ = int64_t(kOne) * (lookAhead + 1);
    windowAt_ = 0;
    // As far back as the gain looks, the silence before the stream has no peak.
    lastOver_ = 0;
    arrived_ = 2 * uint64_t(lookAhead) + 2;
  }

  // frames becomes the look-ahead held back and the frames before the last look-ahead;
  // those last ones are held back in their place.
  void ShiftThroughDelay(int32_t* frames, int count) {
    const size_t ch = size_t(channels_), L = size_t(lookAhead_), n = size_t(count);
    if (n >= L) {
      std::memcpy(spare_, frames + (n - L) * ch, sizeof(int32_t) * L * ch);
      std::memmove(frames + L * ch, frames, sizeof(int32_t) * (n - L) * ch);
      std::memcpy(frames, delay_, sizeof(int32_t) * L * ch);
      std::memcpy(delay_, spare_, sizeof(int32_t) * L * ch);
    } else {
      std::memcpy(spare_, frames, sizeof(int32_t) * n * ch);
      std::memcpy(frames, delay_, sizeof(int32_t) * n * ch);
      std::memmove(delay_, delay_ + n * ch, sizeof(int32_t) * (L - n) * ch);
      std::memcpy(delay_ + (L - n) * ch, spare_, sizeof(int32_t) * n * ch);
    }
  }

  int64_t FramePeak(const int32_t* frame) const {
    int64_t peak = 0;
    for (int c = 0; c < channels_; ++c) peak = std::max<int64_t>(peak, std::llabs(int64_t(frame[c])));
    return peak;
  }

  // Toward zero, so that a scaled value is never larger than the gain allows.
  static int32_t Scale(int32_t x, int32_t gain) {
    const int64_t m = (std::llabs(int64_t(x)) * gain) >> kGainBits;
    return int32_t(x < 0 ? -m : m);
  }

  static constexpr int kQueue = kMaxLookAhead + 2;
  Need& Front() { return queue_[head_]; }
  Need& Back() { return queue_[(head_ + queued_ - 1) % kQueue]; }
  void Push(Need need) { queue_[(head_ + queued_++) % kQueue] = need; }
  void PopFront() {
    head_ = (head_ + 1) % kQueue;
    --queued_;
  }

  int lookAhead_ = 0, channels_ = 0;
  int32_t ceiling_ = 0, recovery_ = 0, gain_ = kOne;
  uint64_t arrived_ = 0;   // frames that have entered the delay
  uint64_t lastOver_ = 0;  // the last of them over the ceiling
  Need queue_[kQueue];
  int head_ = 0, queued_ = 0;
  int32_t window_[kMaxLookAhead + 1];
  int64_t windowSum_ = 0;
  int windowAt_ = 0;
  int32_t delay_[2 * kMaxLookAhead] = {};
  int32_t spare_[2 * kMaxLookAhead];
};

PeakLimiter Limiter;

void WriteOutput(CPlayMode* mode, const PlayParams& p, int32_t* frames, int count) {
  if (!mode || count <= 0) return;
  Limiter.Process(p, frames, count);
  mode->Write(frames, count);
}

}  // namespace

void SynthEngine::StageOutput(int n) {
  PlayParams& p = Params;
  CPlayMode* mode = CurrentPlayMode;
  n = std::min(n, velmo::Build::kMaxChunk);  // never more than the mix buffer holds
  if (!p.StageStart) {
    const int frames = std::min(n >= 0 ? n : p.MixedSamples, velmo::Build::kMaxChunk);
    WriteOutput(mode, p, p.MixStart, frames);
    return;
  }
  if (n < 0) {
    WriteOutput(mode, p, p.StageStart, p.StagedSamples);
    return;
  }

  const int shift = p.ChannelShift ? 1 : 0;
  const int s = std::clamp(p.OverSampleShift, 0, 30);
  const int capacity = StageCapacity(p);
  const int staged = std::clamp(p.StagedSamples, 0, capacity);
  const int frames = std::min(n >> s, capacity - staged);
  int32_t* out = p.StageStart + (size_t(staged) << shift);
  if (s > 0 && p.FirTaps) {
    DecimateFir(p, out, frames);
    KeepFirHistory(p, n);
  } else if (s > 0) {
    DecimateTable(p, out, frames);
  } else {
    std::memcpy(out, p.MixStart, sizeof(int32_t) * (size_t(frames) << shift));
  }
  p.StagedSamples = staged + frames;
  p.StageWrite = p.StageStart + (size_t(p.StagedSamples) << shift);
  if (p.StagedSamples >= p.FragmentSamples) WriteOutput(mode, p, p.StageStart, p.StagedSamples);
}

void PlayParams::ResetStaging() {
  Limiter.Reset();
  if (ActiveSlots > 0) {
    for (SendSlot& slot : SendSlots) {
      slot.age = 0;
      std::memset(slot.key, 0, sizeof slot.key);
    }
    ActiveSlots = 0;
  }
  MixWrite = MixStart;
  MixedSamples = 0;
  StageWrite = StageStart;
  StagedSamples = 0;
  if (MixBlock && MixStart && MixStart > MixBlock)
    std::memset(MixBlock, 0, sizeof(int32_t) * size_t(MixStart - MixBlock));
}

VELMO_ENGINE_END
