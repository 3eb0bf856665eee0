// Rate set-up, the one mix block and the per-play derived sizes.
#include "engine/core/engine_rates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/dsp/lowpass.h"
#include "engine/dsp/mix_kernels.h"

VELMO_ENGINE_BEGIN

ReducedRatio ReducedControlRatio = {44, 44100, 16};

namespace {

using velmo::Build;
constexpr int K = Build::kMaxChunk;
constexpr int S = kChannels;
constexpr int M = Build::kLongestDelay;
constexpr int kFirTaps = 31;
constexpr int kFirWords = 32 * 2;            // 32 doubles
constexpr int kHistoryWords = 2 * kFirTaps;  // 31 stereo frames ahead of the mix buffer
constexpr int kResamplePhases = 4096;
constexpr int kResampleTaps = 31;
static_assert(kResampleTaps == kTableTaps && kResamplePhases == kTablePhases);

// The layout of the mix block, in 32-bit words from its start.
struct MixLayout {
  size_t history;  // words ahead of MixStart
  size_t stride;   // frames between two slots' write positions in the delay area
  size_t stagingFrames;
  bool fir;
  bool resample;
  size_t mix, sends, delay, staging, firTaps, resampleTable, total;
};

MixLayout LayoutFor(const PlayParams& p) {
  MixLayout l{};
  l.fir = p.OverSampleShift > 0 && p.QualitySample;
  l.resample = p.QualitySample != 0;
  l.history = l.fir ? kHistoryWords : 0;
  l.stride = size_t(K) + size_t(M) * ((size_t(1) << p.Halvings) - 1);
  if (p.Halvings > 0) {
    if (p.OverSampleShift == 0)
      l.stagingFrames = size_t(K) << p.Halvings;
    else if (p.OverSampleShift == 1)
      l.stagingFrames = 2 * size_t(K);
    else
      l.stagingFrames = K;
  }
  size_t at = l.history;
  l.mix = at;
  at += 2 * size_t(K);
  l.sends = at;
  at += size_t(S) * 2 * K;
  l.delay = at;
  at += 2 * ((size_t(S) + 1) * l.stride + M);
  l.staging = at;
  at += 2 * l.stagingFrames;
  l.firTaps = at;
  if (l.fir) at += kFirWords;
  l.resampleTable = at;
  if (l.resample) at += size_t(kResampleTaps) * kResamplePhases / 2;
  l.total = at;
  return l;
}

}  // namespace

size_t MixBlockBytes(const PlayParams& params) { return LayoutFor(params).total * sizeof(int32_t); }

void PlayParams::SetRate(int rate, int overSample, int qualitySample) {
  const int oldQuality = QualitySample, oldShift = OverSampleShift, oldHalvings = Halvings;
  // A rate outside what the output page offers would divide by zero or overflow the
  // chunk sizes further down.
  rate = std::clamp(rate, kMinPlayRate, kMaxPlayRate);
  PlayRate = rate;
  OverSample = overSample;
  QualitySample = qualitySample;
  MixRate = rate;
  OverSampleShift = 0;
  if (overSample && rate * 2 <= Build::kMaxMixRate) {
    while (MixRate * 2 <= Build::kMaxMixRate) {
      MixRate *= 2;
      ++OverSampleShift;
    }
  }
  BaseRate = MixRate;
  Halvings = 0;
  while (BaseRate > Build::kMaxBaseRate) {
    BaseRate >>= 1;
    ++Halvings;
  }

  // The block's shape depends on the FIR history, the staging capacity and the delay
  // stride; two shifts above 1 give the same shape.
  const bool sameShift = OverSampleShift == oldShift || (oldShift > 1 && OverSampleShift > 1);
  if ((QualitySample != 0) == (oldQuality != 0) && Halvings == oldHalvings && sameShift) return;
  AllocMixBuffers();
}

int PlayParams::AllocMixBuffers() {
  if (MixBlock) FreeMixBuffers();
  const MixLayout l = LayoutFor(*this);
  auto* block = static_cast<int32_t*>(MemCalloc(l.total, sizeof(int32_t)));
  if (!block) return 0;
  MixBlock = block;
  MixStart = MixWrite = block + l.mix;
  MixedSamples = 0;
  int32_t* delayArea = block + l.delay;
  for (int i = 0; i < S; ++i) {
    SendSlot& slot = SendSlots[i];
    slot.buffer = block + l.sends + size_t(i) * 2 * K;
    slot.delay = delayArea;
    slot.writePosition = int((S - 1 - i) * l.stride);
    slot.channel = i;
    slot.age = 0;
    std::memset(slot.key, 0, sizeof slot.key);
  }
  ActiveSlots = 0;
  StageStart = StageWrite = l.stagingFrames ? block + l.staging : nullptr;
  StagedSamples = 0;
  FirTaps = l.fir ? reinterpret_cast<double*>(block + l.firTaps) : nullptr;
  ResampleTable = l.resample ? reinterpret_cast<int16_t*>(block + l.resampleTable) : nullptr;
  SlotScanStart = 0;
  return 1;
}

void PlayParams::FreeMixBuffers() {
  MemFree(MixBlock);
  MixBlock = MixStart = MixWrite = nullptr;
  StageStart = StageWrite = nullptr;
  MixedSamples = StagedSamples = 0;
  FirTaps = nullptr;
  ResampleTable = nullptr;
  for (SendSlot& slot : SendSlots) {
    slot.buffer = slot.delay = nullptr;
    slot.age = 0;
  }
  ActiveSlots = 0;
}

namespace {

// The decimation low-pass: its cutoff lies a little above the output's Nyquist frequency
// at low rates and at it from about 48 kHz up.
void DesignDecimationFilter(PlayParams& p) {
  double h;
  if (p.PlayRate <= 40000)
    h = 1.2048192771084338;
  else if (p.PlayRate >= 48192.77108433736)
    h = 1.0;
  else
    h = 1.0 + (48192.77108433736 - p.PlayRate) * 0.20481927710843384 * 0.00012205882352941165;
  KaiserFilter filter{};
  if (DesignKaiserLowPass(&filter, 1, p.PlayRate * h / p.MixRate) && filter.coefficients) {
    const int n = std::min(filter.length, 32);
    std::memset(p.FirTaps, 0, 32 * sizeof(double));
    std::memcpy(p.FirTaps, filter.coefficients, size_t(n) * sizeof(double));
  }
  FreeKaiserFilter(&filter);
}

int16_t Q14(double v) {
  const double r = std::round(v * 16384.0);  // half away from zero
  return int16_t(std::clamp(r, -32768.0, 32767.0));
}

// The resampling table: phase k holds the prototype's taps at k's offset, read
// backwards so that tap 0 meets the oldest input.
void DesignResampleTable() {
  KaiserFilter filter{};
  if (DesignKaiserLowPass(&filter, kResamplePhases, 1.0) && filter.coefficients) {
    const int P = filter.factor, T = std::min(filter.tapsPerPhase, kResampleTaps);
    std::memset(ResampleTable, 0, sizeof(int16_t) * kResampleTaps * kResamplePhases);
    for (int k = 0; k < P && k < kResamplePhases; ++k) {
      for (int i = 0; i < T; ++i) {
        const int index = (P - 1 - k) + i * P;
        if (index < filter.length) ResampleTable[k * kResampleTaps + i] = Q14(filter.coefficients[index]);
      }
    }
  }
  FreeKaiserFilter(&filter);
  PadTableRows(ResampleTable, ResampleRows);
}

}  // namespace

void PlayParams::SetupRates() {
  ChannelShift = Encoding & EncodingStereo;
  FragmentNumber = std::clamp(FragmentNumber, kMinFragmentNumber, kMaxFragmentNumber);
  FragmentsPerSecond = std::clamp(FragmentsPerSecond, kMinFragmentsPerSecond, kMaxFragmentsPerSecond);

  int chunk = PlayRate / FragmentsPerSecond;
  int k = 0;
  while (chunk > K) {
    chunk >>= 1;
    ++k;
  }
  if (OverSampleShift > 0) {
    chunk &= ~((1 << OverSampleShift) - 1);
    FragmentSamples = chunk << k;
  } else {
    FragmentSamples = PlayRate / FragmentsPerSecond;
  }
  ChunkSamples = chunk;

  VolumeRampRate = 4096000 / MixRate;
  CutRampRate = 1024000 / MixRate;
  SamplesPerMs = (BaseRate / 1000) << Halvings;
  TailCount = ((FragmentsPerSecond * 300 + 999) / 1000) << Halvings;
  ModDepth = BaseRate / 10000;

  const int n =
      std::min<int>(int(int64_t(BaseRate) * Build::kRampLength / Build::kRampRate), Build::kRampLength);
  RampLength = n;
  for (int i = 0; i < n; ++i)
    RampTable[i] = int((1.0 - std::cos(2.0 * std::numbers::pi * i / n)) * 0.5 * ModDepth + 0.5)
                   << ChannelShift;

  if (FirTaps) DesignDecimationFilter(*this);
  if (ResampleTable) DesignResampleTable();
}

VELMO_ENGINE_END
