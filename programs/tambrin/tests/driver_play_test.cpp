// The real program against the real driver: Tambrin, installed beside the driver in a
// scratch folder, plays a song from its command line to the device the MIDI mapper
// prefers, "Sonvel MIDI Out". Its loading the driver starts the synthesizer server; the
// server's output, captured by the null wave device, must follow the song as the player's
// own render of it does. When the session ends Tambrin exits cleanly and gives the server
// its reference back, so that the server ends with nobody left to play for.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/mirello/tests/loudness_match.h"
#include "platform/base/base.h"

namespace {

namespace fs = std::filesystem;

// What Tambrin plays before the session ends, and how much of it is compared: the
// server loads every instrument when its output starts and holds note-ons for those
// still loading, so the song's first seconds may come late; the seconds played beyond
// the compared ones leave room for a late start.
constexpr int kPlaySeconds = 26;
constexpr int kSkipSeconds = 2;
constexpr int kCompareSeconds = 20;

struct Played {
  int exitCode = -1;
  std::string output;
  bool serverEnded = false;
};

// Tambrin plays `song` in `sandbox` for kPlaySeconds, then the session ends.
Played PlayInTambrin(const DriverSandbox& sandbox, const std::string& song) {
  // The program beside the driver, as installed: it finds the library there, and its ini
  // next to it stays in the scratch folder.
  const std::string program = sandbox.folder / "Tambrin";
  fs::copy_file(VELMO_TAMBRIN, program, fs::copy_options::overwrite_existing);
  sandbox.folder.Write("Tambrin.ini", "[Movement]\nTaskbarIcon=0\nHighPriority=0\n");
  Played played;
  DriverSandbox::Child tambrin = DriverSandbox::Start({program, song});
  if (tambrin.pid <= 0) return played;
  // The song's time counts from the server's output opening, however long the server
  // took to start on a busy machine.
  const uint32_t start = GetTickCount();
  while (!fs::exists(sandbox.capture) && GetTickCount() - start < 60000) Sleep(50);
  Sleep(kPlaySeconds * 1000);
  kill(tambrin.pid, SIGTERM);
  played.exitCode = DriverSandbox::Finish(tambrin, &played.output, 30000);
  played.serverEnded = sandbox.WaitForServerEnd(20000);
  return played;
}

TEST(TambrinDriverPlay, SongFromTheCommandLineSoundsThroughTheServerAndTheServerEndsAfter) {
  const std::string song = std::string(VELMO_OPENMSX_DIR) + "/city_blues_redfarn.mid";
  ASSERT_TRUE(fs::exists(song)) << song;
  DriverSandbox sandbox;
  const Played played = PlayInTambrin(sandbox, song);
  EXPECT_EQ(played.exitCode, 0) << "Tambrin did not exit cleanly on SIGTERM\n" << played.output;
  EXPECT_TRUE(played.serverEnded) << "the server still counts a reference";
  WaveData live, offline;
  std::string error;
  ASSERT_TRUE(ReadCaptureAndReference(sandbox, VELMO_CORVANE, song, &live, &offline, &error)) << error;
  const LoudnessMatch m =
      MatchLoudness(offline, live, kSkipSeconds, kCompareSeconds, kPlaySeconds - kCompareSeconds);
  ASSERT_GT(m.correlation, -1) << "the capture or the reference is too short";
  std::printf("loudness correlation %.3f at a lag of %.2f s\n", m.correlation, m.lagSeconds);
  EXPECT_GE(m.correlation, 0.8) << "the capture does not follow the song (best lag " << m.lagSeconds << " s)";
}

}  // namespace
