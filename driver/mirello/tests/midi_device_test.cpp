// "Sonvel MIDI Out" as applications see it: a program that only knows the platform's
// MIDI-out functions plays a real song into the device; the server, started by the
// driver on its own, renders it into the null device's capture, which must follow the
// notes as the player's own render of the same song does, and fall silent at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "driver/mirello/tests/driver_sandbox.h"
#include "driver/mirello/tests/loudness_match.h"
#include "driver/mirello/tests/report_field.h"
#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/threads.h"

namespace {

namespace fs = std::filesystem;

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
  // The player's own render of the same song gives the reference loudness.
  WaveData live, offline;
  std::string error;
  ASSERT_TRUE(ReadCaptureAndReference(sandbox, VELMO_CORVANE, song, &live, &offline, &error)) << error;
  // The capture starts when the output opened, before the first note was sent. The
  // player waits a little first: the server loads every instrument when its output
  // starts, and holds note-ons for instruments still loading.
  const LoudnessMatch m = MatchLoudness(offline, live, 0, kSeconds - 2, 30);
  ASSERT_GT(m.correlation, -1) << "the reference is shorter than the stretch compared";
  std::printf("loudness correlation %.3f at a lag of %.2f s\n", m.correlation, m.lagSeconds);
  EXPECT_GE(m.correlation, 0.8) << "loudness contours differ (best lag " << m.lagSeconds << " s)";
  EXPECT_GT(*std::max_element(m.live.begin(), m.live.end()), 300.0) << "the capture is silent";

  // After all sound off nothing rings on, and with nobody connected the output falls
  // idle instead of making silence: the capture ends with the song.
  const double songEnd = m.lagSeconds + kSeconds;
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

// The largest sample of a capture (16-bit PCM behind a 44-byte header), 0 without one.
int CapturePeak(const DriverSandbox& sandbox) {
  std::ifstream in(sandbox.capture, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int peak = 0;
  for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
    int16_t v;
    std::memcpy(&v, &bytes[at], 2);
    peak = std::max(peak, std::abs(int(v)));
  }
  return peak;
}

// A saved MIDI volume below full is not applied once more when the saved output starts:
// the output starts at full volume, as the device then reports, so the same notes come
// out as loud as with a full saved volume.
TEST(MidiDevice, OutputStartsAtTheVolumeItReports) {
  int peaks[2];
  for (int i = 0; i < 2; ++i) {
    DriverSandbox sandbox(20, i == 0 ? "MidiVolume=16384\n" : "");
    std::string out;
    ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "notes", "3"}, &out, 120000), 0) << out;
    ASSERT_TRUE(sandbox.WaitForCapture(20000));
    peaks[i] = CapturePeak(sandbox);
  }
  ASSERT_GT(peaks[1], 300) << "silent";
  EXPECT_GT(peaks[0], peaks[1] * 3 / 4) << "played at the saved volume, not the one reported";
}

// Every sandbox gets a server of its own, and none outlives its sandbox: a server left
// behind would answer the next test's clients from another folder, and end under them.
TEST(MidiDevice, EachSandboxHasItsOwnServerWhichEndsWithIt) {
  HANDLE first = nullptr;
  uint32_t firstId = 0;
  {
    DriverSandbox sandbox;
    std::string out;
    ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "opens"}, &out, 120000), 0) << out;
    firstId = sandbox.ServerProcess();
    ASSERT_NE(firstId, 0u) << "the server runs on after its last client";
    first = OpenProcess(firstId);
    ASSERT_NE(first, nullptr);
  }
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "the server outlived its sandbox";
  CloseHandle(first);

  DriverSandbox sandbox;
  std::string out;
  ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "opens"}, &out, 120000), 0) << out;
  const uint32_t second = sandbox.ServerProcess();
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, firstId);
}

}  // namespace

namespace {

// The amplitude of one frequency in frames [first, first + n) of the left channel
// (Goertzel): a full-scale sine of amplitude a answers about a.
double Amplitude(const WaveData& w, size_t first, size_t n, double hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / w.rate);
  double s1 = 0, s2 = 0;
  for (size_t i = first; i < first + n; ++i) {
    const double s0 = w.samples[i * size_t(w.channels)] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / double(n);
}

// Three applications at once: a 64-bit and a 32-bit one play sines through "Sonvel WAVE
// Out" while a third plays notes through "Sonvel MIDI Out"; the server's output holds
// each of them, the sines at the level they were written.
TEST(MidiDevice, WaveClientsOfBothBuildsAndAMidiClientShareTheServersOutput) {
  DriverSandbox sandbox;
  const std::string library = sandbox.folder / "libMirello.so";
  std::string notesOut, wideOut, narrowOut;
  int notes = -1, wide = -1, narrow = -1;
  std::thread player([&] {
    notes = DriverSandbox::Run({VELMO_SONG_PLAYER, "notes", "30"}, &notesOut, 120000);
  });
  std::thread wave64([&] {
    Sleep(1500);
    wide = DriverSandbox::Run({VELMO_WAVE_CLIENT, library, "440", "44100", "2", "3000"}, &wideOut, 120000);
  });
  std::thread wave32([&] {
    // The shim loads only once the server runs.
    const uint32_t start = GetTickCount();
    do {
      Sleep(500);
      narrowOut.clear();
      narrow = DriverSandbox::Run({VELMO_WAVE_CLIENT32, VELMO_SABREL, "660", "22050", "1", "3000"},
                                  &narrowOut, 60000);
    } while (narrow == 4 && GetTickCount() - start < 60000);
  });
  player.join();
  wave64.join();
  wave32.join();
  EXPECT_EQ(notes, 0) << notesOut;
  EXPECT_EQ(wide, 0) << wideOut;
  EXPECT_EQ(narrow, 0) << narrowOut;
  ASSERT_TRUE(sandbox.WaitForCapture(30000)) << "the server did not close its output";

  WaveData live;
  std::string error;
  ASSERT_TRUE(ReadWave(sandbox.capture, &live, &error)) << error;
  const size_t window = size_t(live.rate) / 4;
  double a440 = 0, a660 = 0, c4 = 0;
  int together = 0;  // windows that hold all three
  for (size_t at = 0; at + window <= live.Frames(); at += window) {
    const double x = Amplitude(live, at, window, 440), y = Amplitude(live, at, window, 660),
                 z = Amplitude(live, at, window, 261.63);
    a440 = std::max(a440, x);
    a660 = std::max(a660, y);
    c4 = std::max(c4, z);
    together += x > 8192 * 0.8 && y > 8192 * 0.8 && z > 200;
  }
  std::printf("amplitudes: 440 Hz %.0f, 660 Hz %.0f, middle C %.0f\n", a440, a660, c4);
  EXPECT_NEAR(a440, 8192, 8192 * 0.15) << "the 64-bit client's sine";
  EXPECT_NEAR(a660, 8192, 8192 * 0.15) << "the 32-bit client's sine";
  EXPECT_GT(c4, 200) << "the MIDI client's notes";
  EXPECT_GT(together, 2) << "the three never sounded at once";
}

// With fragments of 100 ms, three of them queued, the last buffer of a stream is mixed
// well ahead of the sound: as it comes back, the position of either library's stream has
// not reached its end, and the whole of it has been counted once closed.
TEST(MidiDevice, ThePositionWaitsForTheDeviceInBothBuilds) {
  DriverSandbox sandbox(100);
  const std::string library = sandbox.folder / "libMirello.so";
  std::string out;
  ASSERT_EQ(DriverSandbox::Run({VELMO_WAVE_CLIENT, library, "midi", "10"}, &out, 120000), 0) << out;
  struct Client {
    std::vector<std::string> argv;
    long bytesPerSecond;
  } clients[] = {{{VELMO_WAVE_CLIENT, library, "440", "44100", "2", "1000"}, 176400},
                 {{VELMO_WAVE_CLIENT32, VELMO_SABREL, "660", "22050", "1", "1000"}, 44100}};
  for (const Client& c : clients) {
    ASSERT_EQ(DriverSandbox::Run(c.argv, &out, 120000), 0) << out;
    const long heard = Field(out, "heard"), total = Field(out, "of");
    EXPECT_GT(total, 0) << out;
    EXPECT_LE(heard, total - c.bytesPerSecond / 10) << "the position ran ahead of the sound: " << out;
  }
}

// An application that keeps eight buffers of 10 ms in turn (less than the output's own
// latency), each written again once it came back: the output holds its sine from the
// first frame to the last without a gap.
// The answer: the gaps found, in ms, and a description; empty when the run failed.
std::string SmallBufferGaps(size_t* gapMs) {
  DriverSandbox sandbox(40);  // fragments of the default length
  const std::string library = sandbox.folder / "libMirello.so";
  std::string out;
  // The server is up before the stream starts: its own start is not what is measured.
  if (DriverSandbox::Run({VELMO_WAVE_CLIENT, library, "midi", "10"}, &out, 120000) != 0) return "";
  if (DriverSandbox::Run({VELMO_WAVE_CLIENT, library, "440", "44100", "2", "3500", "8x10"}, &out, 120000) != 0)
    return "";
  if (!sandbox.WaitForCapture(30000)) return "";
  WaveData live;
  std::string error;
  if (!ReadWave(sandbox.capture, &live, &error) || live.channels != 2) return "";
  // Nothing else plays: between the sine's first and last frame, a run of silent frames
  // longer than the sine ever has (it crosses zero in a frame or two) is a gap.
  const size_t frames = live.Frames();
  auto silent = [&](size_t f) { return live.samples[2 * f] == 0 && live.samples[2 * f + 1] == 0; };
  size_t first = 0, last = frames;
  while (first < frames && silent(first)) ++first;
  while (last > first && silent(last - 1)) --last;
  if (last - first < size_t(live.rate) * 3) return "";
  size_t gapFrames = 0, gaps = 0, run = 0, firstGap = 0;
  for (size_t f = first; f <= last; ++f) {
    if (f < last && silent(f)) {
      ++run;
      continue;
    }
    if (run >= 8) {
      if (gaps++ == 0) firstGap = f - run - first;
      gapFrames += run;
    }
    run = 0;
  }
  const size_t rate = size_t(live.rate);
  *gapMs = gapFrames * 1000 / rate;
  return std::to_string(gaps) + " gaps, " + std::to_string(*gapMs) + " ms in " +
         std::to_string((last - first) * 1000 / rate) + " ms, the first " + std::to_string(firstGap * 1000 / rate) +
         " ms in";
}

TEST(MidiDevice, SmallWaveBuffersPlayWithoutGaps) {
  // A machine that stalls every process for a moment leaves a gap in any real-time
  // output; one that comes back in a second run is the server's.
  size_t gapMs = 1;
  std::string what;
  for (int attempt = 0; attempt < 2 && gapMs != 0; ++attempt) {
    gapMs = 1;
    what = SmallBufferGaps(&gapMs);
    ASSERT_FALSE(what.empty()) << "the client, the server or its capture failed";
  }
  EXPECT_EQ(gapMs, 0u) << what;
}

}  // namespace
