// Output staging: decimation of oversampled chunks and collection of whole fragments
// before they go to the current output mode.
#include <algorithm>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/output/play_mode.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr int kFirTaps = 31;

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
  const int shift = p.ChannelShift ? 1 : 0;
  const int channels = 1 << shift;
  const int d = 1 << p.OverSampleShift;
  const int32_t* in = p.MixStart;  // the history lies just before it
  for (int j = 0; j < frames; ++j) {
    const int base = d * j - kFirTaps;
    for (int c = 0; c < channels; ++c) {
      double sum = 0;
      for (int k = 0; k < kFirTaps; ++k) sum += p.FirTaps[k] * in[((base + k) << shift) + c];
      out[(j << shift) + c] = int32_t(sum);
    }
  }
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

}  // namespace

void SynthEngine::StageOutput(int n) {
  PlayParams& p = Params;
  CPlayMode* mode = CurrentPlayMode;
  n = std::min(n, velmo::Build::kMaxChunk);  // never more than the mix buffer holds
  if (!p.StageStart) {
    const int frames = std::min(n >= 0 ? n : p.MixedSamples, velmo::Build::kMaxChunk);
    if (frames > 0 && mode) mode->Write(p.MixStart, frames);
    return;
  }
  if (n < 0) {
    if (p.StagedSamples > 0 && mode) mode->Write(p.StageStart, p.StagedSamples);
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
  if (p.StagedSamples >= p.FragmentSamples && mode) mode->Write(p.StageStart, p.StagedSamples);
}

void PlayParams::ResetStaging() {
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
