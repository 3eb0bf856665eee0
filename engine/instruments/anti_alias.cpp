// The anti-aliasing filter of loaded samples: a 21-tap low-pass applied once at load to
// samples recorded above what the output rate carries at the pitches they play.
#include <algorithm>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/dsp/lowpass.h"
#include "engine/instruments/instrument.h"

VELMO_ENGINE_BEGIN

int InstrumentSample::AntiAlias(int outputRate) {
  double top, bottom;
  if (note) {
    top = 1.25 * outputRate;
    bottom = sampleRate;
  } else {
    // The highest pitch the sample plays at, as a fraction of its root.
    double r = rootFrequency, lf = lowFrequency, e;
    if (r >= lf)
      e = r / 4;
    else if (4 * r < lf)
      e = r;
    else
      e = lf / 4;
    top = double(outputRate) * r;
    bottom = double(sampleRate) * e;
  }
  if (top >= bottom) return 1;

  int16_t taps[21];
  DesignAntiAliasTaps(taps, top / bottom);
  int64_t n = ValueCount();
  auto* out = static_cast<int16_t*>(MemAllocReported((size_t(n) + 1) * sizeof(int16_t)));
  if (!out) return 0;
  const int16_t* in = data;
  double gain = 1;
  for (int pass = 0; pass < 2; ++pass) {
    int64_t lowest = 0, highest = 0;
    for (int64_t j = 0; j < n; ++j) {
      int64_t sum = 0;
      for (int k = 0; k < 21; ++k) sum += int64_t(taps[k]) * in[std::clamp<int64_t>(j - 10 + k, 0, n - 1)];
      int64_t v = pass ? int64_t(double(sum >> 14) * gain) : (sum >> 14);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
      out[j] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
    }
    if (lowest >= -32768 && highest <= 32767) break;
    // Scale down only by the side that clips, so the result never wraps.
    if (highest > 32767) gain = std::min(gain, 32767.0 / double(highest));
    if (lowest < -32768) gain = std::min(gain, -32768.0 / double(lowest));
  }
  out[n] = 0;
  MemFree(data);
  data = out;
  return 1;
}

VELMO_ENGINE_END
