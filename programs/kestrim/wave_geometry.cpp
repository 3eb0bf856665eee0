/*
 * Converts between value positions and scrolled pixels of a zoomed wave, and works out time ticks,
 * value heights and envelope times. SetZoom fixes logicalWidth and ratio; SetValuesShown derives
 * ppv from that width, so it has to be called after SetZoom. The mapping methods read these fields
 * together with pos and share B as their value offset. The free functions keep no state.
 */
#include "programs/kestrim/wave_geometry.h"

#include <cmath>
#include <cstdlib>

void WaveGeometry::SetZoom(int xZoom, int yZoom) {
  logicalWidth = xZoom * W;
  logicalHeight = H * yZoom;
  if (logicalWidth <= kMaxLogicalWidth) {
    numerator = denominator = 1;
  } else {
    numerator = logicalWidth;
    denominator = kMaxLogicalWidth;
    logicalWidth = kMaxLogicalWidth;
  }
  ratio = double(numerator) / denominator;
}

// At the right end pos equals logicalWidth - W, so the whole (W - W / ratio) / ppv is added there.
// The early return also keeps that difference from being a zero divisor.
int WaveGeometry::B() const {
  if (denominator < 2 || ppv <= 0 || logicalWidth == W) return 0;
  return int(pos * ((W - W / ratio) / ppv) / (logicalWidth - W));
}

int WaveGeometry::XOf(double i, double o) const { return int(((i - o) * ppv - pos) * ratio + pos); }

int WaveGeometry::SampleFromX(int x) const {
  if (ppv <= 0) return B();
  return B() + int(((x - pos) / ratio + pos) / ppv);
}

int WaveGeometry::FirstVisible() const { return ppv > 0 ? int(pos / ppv) + B() : 0; }

int WaveGeometry::LastVisible() const {
  if (ppv <= 0 || numerator == 0) return 0;
  return int(((W * denominator + numerator - 1) / numerator + pos) / ppv) + B();
}

int MaxZoomX(int width, int values, bool timeMode, int sampleRate, int seconds) {
  if (width <= 0) return 0;
  if (timeMode) return int(int64_t(sampleRate) * seconds * 8 / width);
  return int((int64_t(width) + 8ll * values - 1) / width);
}

TimeScale TimeScaleOf(const WaveGeometry& g, int sampleRate) {
  TimeScale s;
  if (g.ppv <= 0 || sampleRate <= 0) return s;
  s.f = int(g.W / g.ratio / g.ppv / sampleRate * 10000);
  if (s.f < 20)
    s.unit = 1, s.label = "100us";
  else if (s.f < 200)
    s.unit = 10, s.label = "1ms";
  else if (s.f < 2000)
    s.unit = 100, s.label = "10ms";
  else if (s.f < 20000)
    s.unit = 1000, s.label = "100ms";
  else
    s.unit = 10000, s.label = "1s";
  // With f at 1500 the unit is 100 and the ticks stand for 100 to 1400. With f at 0 the loop body
  // does not run, so nothing is divided by it.
  for (int t = s.unit; t < s.f; t += s.unit) s.ticks.push_back(int(int64_t(t) * g.W / s.f));
  return s;
}

int SampleY(int fh, int value, bool sixteen, bool unsignedData) {
  if (sixteen) {
    const int s = unsignedData ? int(uint16_t(value)) - 0x8000 : int(int16_t(value));
    return fh - int((int64_t(fh) * (s + 0x8000) + 0xFFFF) / 0x10000) - 1;
  }
  const int s = unsignedData ? int(uint8_t(value)) - 128 : int(int8_t(value));
  return fh - (fh * (s + 128) + 255) / 256 - 1;
}

int EnvelopeRateWord(int rate) {
  const int g = (rate >> 6) & 3;
  return (511 >> (3 * g)) + ((rate & 63) << (9 - 3 * g));
}

int64_t EnvelopeDivisor(int rate, bool fastDecay, int c, int m) {
  if (c <= 0 || m <= 0) return 0;
  int64_t s = 2 * int64_t(EnvelopeRateWord(rate));
  // Rate 0xC0 gives the word 0 (511 >> 9 plus 0), which would make the divisor 0.
  if (s == 0) s = 1;
  s <<= fastDecay ? 6 : 5;
  const uint32_t e = uint32_t(int64_t(double(s) * 44100 * c / m));
  return int64_t(double(e) * m / (double(c) * 44100));
}

int64_t EnvelopeStageTime(int a, int b, int64_t d) {
  if (d <= 0) return 0;
  return (int64_t(std::abs(b - a) & 0xFF) << 19) / d;
}
