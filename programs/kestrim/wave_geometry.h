// The wave view's arithmetic without a window: the scroll area of a zoom, the map between
// value positions and pixels (with the scale that keeps a zoomed width inside the scroll
// bars' range), the time scale, the value heights and the envelope's stage timing. Every
// division is guarded, so an empty sample, a hidden view or a zero rate gives 0, never a
// fault. Any thread.
#pragma once
#include <cstdint>
#include <vector>

// The widest scroll area the scroll bars can address.
constexpr int kMaxLogicalWidth = 32767;

struct WaveGeometry {
  int W = 0, H = 0;                         // client size
  int logicalWidth = 0, logicalHeight = 0;  // the scroll area
  int numerator = 1, denominator = 1;       // zoomed width / logical width
  double ratio = 1;
  double ppv = 0;  // pixels per value in logical units
  int pos = 0;     // horizontal scroll position

  // The scroll area of a zoom on a client of W x H.
  void SetZoom(int xZoom, int yZoom);
  // Pixels per value for the values (or the time span's values) the logical width shows.
  void SetValuesShown(double values) { ppv = values > 0 ? logicalWidth / values : 0; }
  // The first value of the view at the largest scroll positions of a scaled area.
  int B() const;
  // The logical x of value i (fractional allowed) with offset o.
  int XOf(double i, double o) const;
  int XOf(double i) const { return XOf(i, B()); }
  // The value under logical x.
  int SampleFromX(int x) const;
  // The values at the left and right edges of the client area.
  int FirstVisible() const;
  int LastVisible() const;
};

// The X zoom at which one value takes 8 pixels; 0 for a hidden view.
int MaxZoomX(int width, int values, bool timeMode, int sampleRate, int seconds);

// The time scale: f, the visible time in 100 µs units, its unit and label, and the ticks'
// x positions (relative to the scroll position) for t = unit, 2 unit, ... below f.
struct TimeScale {
  int f = 0;
  int unit = 1;
  const char* label = "100us";
  std::vector<int> ticks;
};
TimeScale TimeScaleOf(const WaveGeometry& g, int sampleRate);

// The y of a value in a picture of height fh (the centre line lies at fh - fh/2 - 1).
int SampleY(int fh, int value, bool sixteen, bool unsignedData);

// The envelope's rate word u of a patch rate byte, and the divisor D of its stage time for
// the engine's reduced control ratio c and mix rate m; 0 when it has none.
int EnvelopeRateWord(int rate);
int64_t EnvelopeDivisor(int rate, bool fastDecay, int c, int m);
// The time (1/44100 s) of a stage from level a to b with divisor d; 0 without a divisor.
int64_t EnvelopeStageTime(int a, int b, int64_t d);
