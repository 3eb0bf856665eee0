// Output staging: decimation of oversampled chunks and collection of whole fragments
// before they go to the current output mode.
#include <algorithm>
#include <cstring>

#include "engine/core/build_traits.h"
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
// songs can pass full scale, and the conversion to PCM would clip them. The limiter
// leaves every frame below full scale as it is while no earlier peak is being caught;
// it looks ahead within the frames being written (at most 1.5 ms) so that its gain
// falls linearly into a peak rather than stepping, and recovers in about 50 ms.
// One 16-bit step below full scale: a limited peak is not written as a clipped value.
constexpr int32_t kLimitCeiling = velmo::kMixFullScale - (1 << 13) - 1;
constexpr int kLookAheadBlock = 1024;  // output frames whose gains are worked out at once
double LimiterGain = 1.0;              // gain of the last frame written

int32_t FramePeak(const int32_t* frame, int channels) {
  int32_t peak = 0;
  for (int c = 0; c < channels; ++c) {
    const int32_t x = frame[c];
    const int32_t a = x < 0 ? (x == INT32_MIN ? INT32_MAX : -x) : x;
    peak = std::max(peak, a);
  }
  return peak;
}

void LimitPeaks(const PlayParams& p, int32_t* frames, int count) {
  const int channels = p.ChannelShift ? 2 : 1;
  const int rate = std::max(p.PlayRate, 1);
  const int lookAhead = std::clamp(rate * 3 / 2000, 1, 1024);
  const double recovery = 1.0 / std::max(rate / 20, 1);
  if (LimiterGain >= 1.0) {
    bool over = false;
    for (int i = 0; i < count && !over; ++i)
      over = FramePeak(frames + i * channels, channels) > kLimitCeiling;
    if (!over) return;
  }
  static double gains[kLookAheadBlock];
  for (int block = 0; block < count; block += kLookAheadBlock) {
    const int n = std::min(kLookAheadBlock, count - block);
    std::fill(gains, gains + n, 1.0);
    // Each peak over the ceiling bounds the gains before it: its own gain at the peak,
    // rising linearly back to 1 over the look-ahead.
    const int lastPeak = std::min(count, block + n + lookAhead);
    for (int j = block; j < lastPeak; ++j) {
      const int32_t peak = FramePeak(frames + j * channels, channels);
      if (peak <= kLimitCeiling) continue;
      const double need = double(kLimitCeiling) / double(peak);
      for (int i = std::max(block, j - lookAhead); i <= std::min(j, block + n - 1); ++i) {
        const double allowed = 1.0 - (1.0 - need) * (1.0 - double(j - i) / lookAhead);
        gains[i - block] = std::min(gains[i - block], allowed);
      }
    }
    for (int i = 0; i < n; ++i) {
      const double g = std::min(gains[i], LimiterGain + recovery);
      LimiterGain = g >= 1.0 ? 1.0 : g;
      if (LimiterGain >= 1.0) continue;
      int32_t* frame = frames + (block + i) * channels;
      for (int c = 0; c < channels; ++c) frame[c] = int32_t(double(frame[c]) * LimiterGain);
    }
  }
}

void WriteOutput(CPlayMode* mode, const PlayParams& p, int32_t* frames, int count) {
  if (!mode || count <= 0) return;
  LimitPeaks(p, frames, count);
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
  LimiterGain = 1.0;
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
