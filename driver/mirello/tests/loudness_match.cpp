/*
 * Finds how far a live recording trails a reference by sliding one loudness contour along the
 * other. ReadCaptureAndReference supplies the two recordings, the sandbox's capture and a fresh
 * rendering of the song. MatchLoudness smooths their contours and keeps the quarter-second lag
 * that correlates best.
 */
#include "driver/mirello/tests/loudness_match.h"

#include <cmath>

namespace {

constexpr double kStepsPerSecond = 4;  // LoudnessContour's quarter seconds

// Pearson correlation of a from `first` with b from `first + lag`, over n values.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, size_t first, size_t lag,
                   size_t n) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = first; i < first + n; ++i) {
    const double x = a[i], y = b[i + lag];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  const double cov = sab - sa * sb / double(n);
  const double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
  // A flat stretch has no variance and scores 0 instead of dividing by zero.
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// Half-second loudness from the quarter-second contour.
std::vector<double> Smoothed(const std::vector<double>& v) {
  std::vector<double> out(v.size());
  // The last value has no successor and is averaged with itself: 2, 4, 8 becomes 3, 6, 8.
  for (size_t i = 0; i < v.size(); ++i) out[i] = (v[i] + (i + 1 < v.size() ? v[i + 1] : v[i])) / 2;
  return out;
}

}  // namespace

LoudnessMatch MatchLoudness(const WaveData& reference, const WaveData& live, double fromSecond,
                            double seconds, double maxLagSeconds) {
  LoudnessMatch m;
  m.reference = Smoothed(LoudnessContour(reference));
  m.live = Smoothed(LoudnessContour(live));
  const size_t first = size_t(fromSecond * kStepsPerSecond), n = size_t(seconds * kStepsPerSecond);
  const size_t maxLag = size_t(maxLagSeconds * kStepsPerSecond);
  if (n == 0 || m.reference.size() < first + n) return m;
  // Only delays of the live side are tried, and the limit is exclusive: 3 seconds gives maxLag 12,
  // so lags 0 to 11, at most 2.75 seconds.
  for (size_t lag = 0; first + lag + n <= m.live.size() && lag < maxLag; ++lag) {
    const double c = Correlation(m.reference, m.live, first, lag, n);
    if (c > m.correlation) m.correlation = c, m.lagSeconds = double(lag) / kStepsPerSecond;
  }
  return m;
}

bool ReadCaptureAndReference(const DriverSandbox& sandbox, const std::string& corvane,
                             const std::string& song, WaveData* live, WaveData* reference,
                             std::string* error) {
  // The wait begins by ending the server, so the song must have been played before this call.
  if (!sandbox.WaitForCapture(30000)) {
    *error = "the server did not close its output";
    return false;
  }
  const std::string rendered = sandbox.folder / "reference.wav";
  if (DriverSandbox::Run({corvane, "-c", song, rendered}, nullptr, 300000) != 0) {
    *error = "the player did not render " + song;
    return false;
  }
  return ReadWave(sandbox.capture, live, error) && ReadWave(rendered, reference, error);
}
