// "Sonvel MIDI Out" as applications see it: a program that only knows the platform's
// MIDI-out functions plays a real song into the device; the server, started by the
// driver on its own, renders it into the null device's capture, which must follow the
// notes as the player's own render of the same song does, and fall silent at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "driver/tests/driver_sandbox.h"
#include "engine/corpus/wave_analysis.h"
#include "platform/base/base.h"

namespace {

namespace fs = std::filesystem;

// Pearson correlation of a with b shifted by lag quarter seconds (b later), over n values.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, size_t lag, size_t n) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = a[i], y = b[i + lag];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  const double cov = sab - sa * sb / double(n);
  const double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

std::vector<double> Smoothed(const std::vector<double>& v) {
  std::vector<double> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = (v[i] + (i + 1 < v.size() ? v[i + 1] : v[i])) / 2;
  return out;
}

TEST(MidiDevice, SongPlayedThroughTheDeviceFollowsTheNotesAndEndsSilent) {
  const std::string song = std::string(VELMO_OPENMSX_DIR) + "/city_blues_redfarn.mid";
  ASSERT_TRUE(fs::exists(song)) << song;
  constexpr int kSeconds = 20;
  DriverSandbox sandbox;
  std::string out;
  ASSERT_EQ(
      DriverSandbox::Run({VELMO_SONG_PLAYER, "play", song, std::to_string(kSeconds), "15000"}, &out, 120000),
      0)
      << out;
  EXPECT_NE(out.find("device Sonvel MIDI Out"), std::string::npos) << out;
  Sleep(4000);  // the release and reverb tails die away while the output runs on
  ASSERT_TRUE(sandbox.WaitForCapture(30000)) << "the server did not close its output";

  // The player's own render of the same song, the reference loudness.
  const std::string reference = sandbox.folder / "reference.wav";
  ASSERT_EQ(DriverSandbox::Run({VELMO_CORVANE, "-c", song, reference}, nullptr, 300000), 0);

  WaveData live, offline;
  std::string error;
  ASSERT_TRUE(ReadWave(sandbox.capture, &live, &error)) << error;
  ASSERT_TRUE(ReadWave(reference, &offline, &error)) << error;
  // Half-second loudness, in quarter-second steps: a live render on a busy machine may
  // run a fragment early or late here and there.
  const std::vector<double> a = Smoothed(LoudnessContour(offline));
  const std::vector<double> b = Smoothed(LoudnessContour(live));
  // The capture starts when the output opened, before the first note was sent. The
  // player waits a little first: the server loads every instrument when its output
  // starts, and holds note-ons for instruments still loading.
  const size_t n = size_t(kSeconds - 2) * 4;
  ASSERT_GT(a.size(), n);
  double best = -1;
  size_t bestLag = 0;
  for (size_t lag = 0; lag + n <= b.size() && lag < 30 * 4; ++lag) {
    const double c = Correlation(a, b, lag, n);
    if (c > best) best = c, bestLag = lag;
  }
  std::printf("loudness correlation %.3f at a lag of %.2f s\n", best, bestLag / 4.0);
  EXPECT_GE(best, 0.8) << "loudness contours differ (best lag " << bestLag / 4.0 << " s)";
  EXPECT_GT(*std::max_element(b.begin(), b.end()), 300.0) << "the capture is silent";

  // After all sound off nothing rings on, and with nobody connected the output falls
  // idle instead of making silence: the capture ends with the song.
  const double songEnd = bestLag / 4.0 + kSeconds;
  EXPECT_LT(double(live.Frames()) / live.rate, songEnd + 1.5) << "the output went on after the song";
}

}  // namespace

namespace {

TEST(MidiDevice, ThreeOpensVolumeAndTheStatusRecord) {
  DriverSandbox sandbox;
  std::string out;
  ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "opens"}, &out, 120000), 0) << out;
  // Two applications' worth of ports, then the device is taken; closing frees them again.
  EXPECT_NE(out.find("open 0\nopen 0\nopen 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("reopen 0\n"), std::string::npos) << out;
  // The MIDI volume is the left half; the reply's high half is 0.
  EXPECT_NE(out.find("volume 0 0 00001234\n"), std::string::npos) << out;

  // A program that loads the library itself reads and writes the status record.
  out.clear();
  ASSERT_EQ(DriverSandbox::Run({VELMO_TEST_CLIENT, sandbox.folder / "libMirello.so", "status"}, &out, 120000),
            0)
      << out;
  EXPECT_NE(out.find("status 164 1 1 100\nstatus 164 1 1 250\n"), std::string::npos) << out;
  sandbox.StopServer();
}

}  // namespace
