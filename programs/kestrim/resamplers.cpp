// Cubic and windowed-sinc resampling of 16-bit sample records.
#include "programs/kestrim/resamplers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dsp/lowpass.h"
#include "engine/instruments/patch_format.h"

namespace {

using H = PatchSampleHeader;
constexpr uint64_t kTooMany = std::numeric_limits<uint64_t>::max();

int Value(const uint8_t* data, uint32_t index) {
  int16_t v;
  std::memcpy(&v, data + 2 * size_t(index), 2);
  return v;
}

void Store(uint8_t* data, uint32_t index, int value) {
  int16_t v = int16_t(value);
  std::memcpy(data + 2 * size_t(index), &v, 2);
}

// Counts come from doubles; one past any sample's limit stands for "too many".
uint64_t CountFrom(double count) {
  if (!(count >= 0.0) || count > 1e12) return kTooMany;
  return uint64_t(count);
}

// A loop point in bytes with its sixteenth, scaled by the ratio and put back on an even byte.
void ScalePoint(uint32_t bytes, int fraction, double ratio, uint32_t& outBytes, int& outFraction) {
  double s = (fraction * 2.0 / 16.0 + bytes) * ratio;
  s = std::clamp(s, 0.0, 4294967294.0);  // points of an unlooped sample are not checked
  outBytes = uint32_t(s) & ~1u;
  outFraction = std::clamp(int((s - outBytes) * 0.5 * 16.0), 0, 15);
}

void ScaleLoop(uint8_t* target, const uint8_t* source, double ratio) {
  uint8_t fractions = H::loopFractions.Get(source);
  uint32_t start, end;
  int startFraction, endFraction;
  ScalePoint(H::loopStart.Get(source), fractions & 15, ratio, start, startFraction);
  ScalePoint(H::loopEnd.Get(source), fractions >> 4, ratio, end, endFraction);
  H::loopStart.Set(target, start);
  H::loopEnd.Set(target, end);
  H::loopFractions.Set(target, uint8_t(startFraction | (endFraction << 4)));
}

// Runs `compute` for every output, in order from 0, and stores it truncated and clamped. When the Ctrl key
// was down and results were clamped, runs it again with the gain that brings the peak to
// full scale; only an extreme that is not 0 gives a gain, so a sample whose results all
// have one sign is scaled by its peak alone.
template <typename Compute>
void WriteWithGain(uint8_t* out, uint64_t count, bool ctrlHeld, const Compute& compute) {
  double gain = 1.0;
  for (int pass = 0; pass < 2; ++pass) {
    int64_t smallest = 0, largest = 0;
    for (uint64_t j = 0; j < count; ++j) {
      double r = compute(j) * gain;
      int64_t t = std::isfinite(r) ? int64_t(std::clamp(r, -1e15, 1e15)) : 0;
      smallest = std::min(smallest, t);
      largest = std::max(largest, t);
      Store(out, uint32_t(j), int(std::clamp<int64_t>(t, -32768, 32767)));
    }
    if (!ctrlHeld || (smallest >= -32768 && largest <= 32767)) return;
    gain = std::numeric_limits<double>::infinity();
    if (smallest < 0) gain = std::min(gain, -32768.0 / double(smallest));
    if (largest > 0) gain = std::min(gain, 32767.0 / double(largest));
  }
}

}  // namespace

uint64_t CubicValueCount(uint32_t values, double ratio) {
  if (!(ratio > 0.0) || !std::isfinite(ratio)) return kTooMany;
  uint64_t scaled = uint64_t(values) * 4096;
  uint64_t length = CountFrom(std::floor(double(scaled) * ratio));
  return length == kTooMany ? kTooMany : (length + 4095) / 4096;
}

uint64_t SincValueCount(uint32_t values, int up, double down) {
  if (up < 1 || !(down > 0.0) || !std::isfinite(down)) return kTooMany;
  return CountFrom(std::ceil(double(values) * up / down));
}

bool ResampleCubic(uint8_t* target, const uint8_t* source, uint32_t newRate, bool ctrlHeld) {
  const uint32_t rate = H::sampleRate.Get(source);
  const uint32_t dataBytes = H::dataBytes.Get(source);
  if (newRate == rate) {
    std::memcpy(target, source, H::kSize + size_t(dataBytes));
    return true;
  }
  if (rate == 0 || newRate == 0) return false;
  const uint32_t v = dataBytes / 2;
  const double q = double(newRate) / rate;
  const uint64_t h = CubicValueCount(v, q);
  if (h > kPatchMaxSampleValues) return false;
  std::memcpy(target, source, H::kSize);
  H::sampleRate.Set(target, uint16_t(newRate));
  H::dataBytes.Set(target, uint32_t(2 * h));
  ScaleLoop(target, source, q);
  const uint8_t* in = source + H::kSize;
  uint8_t* out = target + H::kSize;
  if (h == 0 || v == 0) return true;

  const double step = double(uint64_t(v) * 4096) / double(h);
  // The position grows by the step from one output to the next (outputs are asked for in
  // order, from 0 in each pass); a position from j × step would round differently.
  double x = 0.0;
  auto compute = [&](uint64_t j) -> double {
    x = j == 0 ? 0.0 : x + step;
    int64_t X = int64_t(x);
    int64_t p = X / 4096;
    double f = double(X % 4096) / 4096.0;
    if (p >= int64_t(v)) {  // the running sum may creep past the last value
      p = v - 1;
      f = 0.0;
    }
    const double Hv = Value(in, uint32_t(p));
    if (f == 0.0 || v == 1) return Hv;
    const double K = p >= 1 ? Value(in, uint32_t(p - 1)) : 2 * Hv - Value(in, uint32_t(p + 1));
    const double M = p + 1 < int64_t(v) ? Value(in, uint32_t(p + 1)) : 2 * Hv - K;
    const double L = p + 2 < int64_t(v) ? Value(in, uint32_t(p + 2)) : 2 * M - Hv;
    return Hv + f / 6.0 *
                    ((6 * M - 3 * Hv - 2 * K - L) + f * (3 * M + 3 * K - 6 * Hv) +
                     f * f * (3 * Hv + L - 3 * M - K));
  };
  WriteWithGain(out, h, ctrlHeld, compute);
  return true;
}

bool ResampleSinc(uint8_t* target, const uint8_t* source, double passBand, int up, double cutoff, double down,
                  bool ctrlHeld) {
  const uint32_t dataBytes = H::dataBytes.Get(source);
  const uint32_t v = dataBytes / 2;
  const uint64_t h = SincValueCount(v, up, down);
  if (h > kPatchMaxSampleValues) return false;
  KaiserFilter filter;
  if (!DesignKaiserLowPass(&filter, up, cutoff, 60.0, passBand)) {
    FreeKaiserFilter(&filter);
    return false;
  }
  std::memcpy(target, source, H::kSize);
  H::dataBytes.Set(target, uint32_t(2 * h));
  ScaleLoop(target, source, up / down);
  const uint8_t* in = source + H::kSize;
  uint8_t* out = target + H::kSize;
  if (v == 0) {
    FreeKaiserFilter(&filter);
    return true;
  }

  const double* c = filter.coefficients;
  const int64_t N = filter.length, half = filter.halfLength, U = up;
  // Output j stands at j × down on the upsampled grid; of the upsampled input only every
  // U-th point is a value, so the sum takes one coefficient in U, starting at the phase.
  double position = 0.0;
  auto compute = [&](uint64_t j) -> double {
    position = j == 0 ? 0.0 : position + down;
    const int64_t X = int64_t(position);
    int64_t i = (X + half) / U;  // the newest input the filter reaches
    int64_t n = X + half - i * U;
    double sum = 0.0;
    for (; n < N; n += U, --i) {
      const uint32_t k = i < 0 ? 0 : (i >= int64_t(v) ? v - 1 : uint32_t(i));
      sum += c[n] * Value(in, k);
    }
    return sum;
  };
  WriteWithGain(out, h, ctrlHeld, compute);
  FreeKaiserFilter(&filter);
  return true;
}
