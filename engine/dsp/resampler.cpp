// Resampling of voices and the one-time conversion of loaded samples to the base rate.
#include "engine/dsp/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/numeric.h"
#include "engine/core/synth_engine.h"
#include "engine/dsp/mix_kernels.h"
#include "engine/instruments/instrument.h"
#include "engine/instruments/patch_format.h"

VELMO_ENGINE_BEGIN

namespace {

// One chunk of resampled values; the mixer consumes it before asking the next voice.
alignas(64) int16_t ResampleBuffer[velmo::Build::kMaxChunk];

// The resampling table in rows: each phase one cache line.
alignas(64) int16_t ResampleRowStore[kTablePhases * kTableRowStride];

inline void FreeVoice(VoiceState* v) {
  v->Status = VoiceFree;
  v->PendingNoteOns = 0;
}

// The least of run and the samples before a position moving by s > 0 reaches a boundary
// distance ahead, ceil(distance / s). Between dense events the passes are short and a
// boundary is rarely within reach, so the division is left out when the run cannot get
// there: ceil(distance / s) ≥ run exactly when (run − 1) × s < distance.
inline int64_t RunBefore(int64_t run, int64_t distance, int64_t s) {
  if (distance > 0 && s <= INT64_MAX / velmo::Build::kMaxChunk && (run - 1) * s < distance) return run;
  return std::min<int64_t>(run, (distance + s - 1) / s);
}

// Folds a position that reached or passed an end of a bidirectional loop back inside it.
// The usual crossing is one reflection; a step longer than the loop (which the voice code
// does not produce) reflects as often as it needs.
void FoldBidirectional(int64_t& m, int64_t& step, int64_t start, int64_t length) {
  const int64_t period = 2 * length;
  int64_t u = step > 0 ? m - start : start - m;  // distance travelled in unfolded form
  u %= period;
  const int64_t magnitude = step < 0 ? -step : step;
  if (u < length) {
    m = start + u;
    step = magnitude;
  } else {
    m = start + period - u;
    step = -magnitude;
  }
}

}  // namespace

const int16_t* VoiceState::Resample(int* n) {
  int want = std::clamp(*n, 0, velmo::Build::kMaxChunk);
  const InstrumentSample* s = Sample;
  const int32_t values = s && s->data ? int32_t(s->length >> velmo::kFracBits) : 0;
  if (values <= 0) {
    FreeVoice(this);
    *n = 0;
    return ResampleBuffer;
  }

  if (DirectPlay) {
    const int32_t p = int32_t(Position >> velmo::kFracBits);
    const int32_t remaining = std::max(values - p, 0);
    if (want >= remaining) {
      want = remaining;
      FreeVoice(this);
    }
    Position += uint32_t(want) << velmo::kFracBits;
    *n = want;
    return want > 0 ? s->data + p : ResampleBuffer;
  }

  // Bounds kept inside the data, so that the two values a linear step reads (the second
  // may be the guard value) always exist whatever the loop fields say. Everything here
  // carries 32 fraction bits.
  constexpr int fine = velmo::kFineExtraBits;
  const int64_t dataEnd = int64_t(values) << velmo::kFineBits;
  const int64_t unit = int64_t(1) << fine;  // one 20.12 step of the fields
  const bool bidirectional =
      (s->modes & PatchSampleModes::Looped) && (s->modes & PatchSampleModes::Bidirectional);
  const int64_t loopEnd =
      std::min<int64_t>(int64_t(s->loopEnd) << fine, bidirectional ? dataEnd - unit : dataEnd);
  const int64_t loopStart = std::min<int64_t>(int64_t(s->loopStart) << fine, loopEnd);
  const int64_t loopLength = loopEnd - loopStart;
  // A released voice without an envelope has nothing else to end it: it leaves its loop
  // and plays on to the end of its data.
  const bool leavesLoop = Status == VoiceReleasing && !(s->modes & PatchSampleModes::Envelope);
  const bool looped = (s->modes & PatchSampleModes::Looped) && loopLength > 0 && !leavesLoop;
  // The last position a voice outside a loop plays (a looped sample's own field holds
  // its loop length).
  const int64_t last =
      std::clamp<int64_t>((s->modes & PatchSampleModes::Looped) ? dataEnd - (int64_t(1) << velmo::kFineBits)
                                                                : int64_t(s->playLength) << fine,
                          0, dataEnd);

  const int16_t* rows = ResampleTable ? ResampleRows : nullptr;
  const MixKernels& kernels = ActiveMixKernels();
  int64_t m = int64_t(FinePosition());
  int64_t step = Step == 0 ? unit : FineStep();
  if (!looped && step < 0) step = -step;
  const bool vibrato = VibratoPeriod > 0;
  int countdown = VibratoCountdown;
  int produced = 0;

  for (;;) {
    // Boundary reached: loop, reflect or end.
    if (!looped) {
      if (m >= last) {
        FreeVoice(this);
        break;
      }
    } else if (!bidirectional) {
      if (m >= loopEnd) {
        m -= loopLength;
        if (m >= loopEnd) m = loopStart + (m - loopStart) % loopLength;
      }
    } else if (step > 0 ? m >= loopEnd : m <= loopStart) {
      FoldBidirectional(m, step, loopStart, loopLength);
    }
    if (vibrato && countdown <= 0) {
      const int64_t magnitude = std::max<int64_t>(UpdateVibrato(), 1);
      step = step < 0 ? -magnitude : magnitude;
      countdown = VibratoPeriod;
    }
    if (produced >= want) break;

    // The samples before the next event.
    int64_t run = want - produced;
    if (vibrato) run = std::min<int64_t>(run, countdown);
    if (!looped) {
      run = RunBefore(run, last - m, step);
    } else if (step > 0) {
      run = RunBefore(run, loopEnd - m, step);
    } else {
      run = RunBefore(run, m - loopStart, -step);
    }
    const int count = int(run);
    if (rows) {
      kernels.interpolateTable(ResampleBuffer + produced, s->data, values, rows, uint64_t(m), step, count);
    } else {
      kernels.interpolateLinear(ResampleBuffer + produced, s->data, uint64_t(m), step, count);
    }
    m += run * step;
    produced += count;
    if (vibrato) countdown -= count;
  }

  SetFinePosition(uint64_t(m));
  // Step and its correction as they are encode this step again when it did not change.
  if (step != FineStep()) SetFineStep(step);
  VibratoCountdown = countdown;
  *n = produced;
  return ResampleBuffer;
}

// ---- pre-resampling ------------------------------------------------------------------------

namespace {

// The unsaturated table value at a 20.12 position, edge taps on the end values.
int32_t TableValue(const int16_t* data, int32_t values, const int16_t* table, uint32_t position) {
  const int32_t first = int32_t(position >> velmo::kFracBits) - 15;
  const int16_t* row = table + (position & velmo::kFracMask) * kTableTaps;
  int64_t sum = 0;
  for (int j = 0; j < kTableTaps; ++j) sum += int64_t(row[j]) * data[velmo::Clamp(first + j, 0, values - 1)];
  return int32_t(sum >> 14);
}

double CubicValue(const int16_t* data, int32_t values, uint32_t position) {
  const int32_t i = std::min(int32_t(position >> velmo::kFracBits), values - 1);
  const int32_t phase = int32_t(position & velmo::kFracMask);
  const double a = data[i];
  if (phase == 0) return a;
  double f = i + 1 < values ? data[i + 1] : 0.0;
  double c = i > 0 ? data[i - 1] : 0.0;
  if (i + 1 >= values && i == 0) {
    c = f = a;
  } else if (i == 0) {
    c = 2 * a - f;
  } else if (i + 1 >= values) {
    f = 2 * a - c;
  }
  const double e = i + 2 < values ? double(data[i + 2]) : 2 * f - a;
  const double g = phase / 4096.0;
  return a +
         ((3 * f + 3 * c - 6 * a + (3 * a + e - 3 * f - c) * g) * g + (6 * f - 3 * a - 2 * c - e)) * g / 6;
}

}  // namespace

int PreResample(InstrumentSample* sample, int targetRate) {
  if (!sample || !sample->data || sample->sampleRate == 0 || targetRate <= 0) return 1;
  double ratio = double(targetRate) / double(sample->sampleRate);
  if (sample->playedRootFrequency != 0 && sample->playedRootFrequency != sample->rootFrequency) {
    ratio *= double(sample->rootFrequency) / double(sample->playedRootFrequency);
    sample->rootFrequency = sample->playedRootFrequency;
  }
  if (ratio == 1.0) return 1;

  const uint32_t oldLength = sample->length;
  const int32_t oldValues = int32_t(oldLength >> velmo::kFracBits);
  const double newLengthF = double(oldLength) * ratio;
  // The new length must stay a 20.12 position.
  if (oldValues <= 0 || !(newLengthF < 4294963200.0)) return 0;
  const uint32_t newLength = uint32_t(newLengthF);
  const int32_t count = int32_t((uint64_t(newLength) + 4095) >> velmo::kFracBits);
  if (count <= 0) return 0;
  int16_t* out = static_cast<int16_t*>(MemAllocReported(sizeof(int16_t) * (size_t(count) + 1)));
  if (!out) return 0;

  const int16_t* in = sample->data;
  const int16_t* table = ResampleTable;
  const double increment = double(oldLength) / count;
  double scale = 1.0;
  for (int pass = 0; pass < 2; ++pass) {
    double lowest = 0, highest = 0;
    double position = 0;
    for (int32_t i = 0; i < count; ++i, position += increment) {
      const uint32_t at = uint32_t(position);
      double v = table ? double(TableValue(in, oldValues, table, at)) : CubicValue(in, oldValues, at);
      if (pass) {
        v *= scale;
        out[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
      } else {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        out[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
      }
    }
    if (pass == 0) {
      if (lowest >= -32768.0 && highest <= 32767.0) break;
      // Scaled so that the extreme value lands on the limit it passed.
      if (highest > 32767.0) scale = std::min(scale, 32767.0 / highest);
      if (lowest < -32768.0) scale = std::min(scale, -32768.0 / lowest);
    }
  }
  out[count] = out[count - 1];

  MemFree(sample->data);
  sample->data = out;
  sample->length = newLength;
  sample->sampleRate = uint32_t(targetRate);
  sample->loopStart = uint32_t(double(sample->loopStart) * ratio);
  sample->loopEnd = uint32_t(double(sample->loopEnd) * ratio);
  return 1;
}

int16_t* ResampleTable;
int16_t* const ResampleRows = ResampleRowStore;

VELMO_ENGINE_END
