// Where the wave view's spectrum puts things: the logarithmic frequency axis, its grid
// and labels, the bins a curve reads and the height of a power. Pure; any thread.
#pragma once
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

struct SpectrumAxis {
  int left = 0, right = 0;
  double q = 0;  // pixels per decade

  SpectrumAxis(int l, int r, int rate) : left(l), right(r) {
    const double span = std::log10(rate / 2.0) - std::log10(20.0);
    q = span > 0 ? (r - l) / span : 0;
  }
  int X(double f) const { return int((std::log10(f) - std::log10(20.0)) * q); }
};

struct SpectrumGridLine {
  int frequency;
  const char* label;  // drawn two pixels right of this line; null for most lines
};

// The grey lines at 20, 30, ... 90, 100, 200, ... up to rate / 2, with the decade's label
// beside the line just before each new step.
inline std::vector<SpectrumGridLine> SpectrumGrid(int rate) {
  std::vector<SpectrumGridLine> lines;
  int u = 20, v = 10, i = 2;
  while (u <= rate / 2.0) {
    lines.push_back({u, nullptr});
    u += v;
    if (++i == 10) {
      i = 1;
      v *= 10;
      lines.back().label = v == 100 ? "100" : v == 1000 ? " 1k" : v == 10000 ? "10k" : "100k";
    }
  }
  return lines;
}

// The bins a curve covers: from the first at or above 20 Hz up to the document's half rate,
// never past the analyser's own half, which a document above the analyser's rate would ask.
struct SpectrumBins {
  int first, end;
};
inline SpectrumBins SpectrumBinRange(int n, int analyserRate, int documentRate) {
  const long long k = (long long)(documentRate / 2) * n / analyserRate;
  return {(20 * n + analyserRate - 1) / analyserRate, int(std::min<long long>(k, n / 2))};
}

// The curve's height for a power: 80 dB above 2^30 spans the plot, 0 lies on the axis.
inline int SpectrumY(int m, double power) {
  if (power == 0) return m;
  return int(m * (1 - std::log10(power * std::ldexp(1.0, -30) + 1) * 10 * 0.0125));
}

// Walks one channel's curve (0 left, 1 right) over the bins the document's rate shows: for
// each bin its point, with `at` the power of peak entry e. `point(x, y, sameX)` gets plot
// coordinates (y from the plot's top); `joined` is false for the first point, and `sameX` says
// the previous point had the same x (a bar between the two is drawn then, else a line).
template <class PeakAt, class Point>
void ForEachSpectrumPoint(const SpectrumAxis& axis, int plotHeight, int n, int analyserRate, int documentRate,
                          int channel, const PeakAt& at, const Point& point) {
  const SpectrumBins bins = SpectrumBinRange(n, analyserRate, documentRate);
  int lastX = INT_MIN;
  for (int k = bins.first; k < bins.end; ++k) {
    const int x = axis.left + axis.X(double(int64_t(k) * analyserRate / n));
    const int y = SpectrumY(plotHeight, at(2 * k + channel));
    point(x, y, lastX != INT_MIN, x == lastX);
    lastX = x;
  }
}
