// Latency of "Sonvel MIDI Out": from a note-on written by an application to the first
// non-zero sample of the server's output, on the null device's clock. The driver runs
// installed in a scratch folder; an application plays single notes through the
// platform's MIDI-out functions, and the null device's capture with its play times tells
// when each note sounded.
//   bench_driver_latency [notes] [fragment ms]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/mirello/tests/driver_sandbox.h"
#include "engine/corpus/wave_analysis.h"

int main(int argc, char** argv) {
  const int notes = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int fragmentMs = argc > 2 ? std::atoi(argv[2]) : 20;
  DriverSandbox sandbox(fragmentMs, "Reverb=0\nChorus=0\n");
  std::string out;
  if (DriverSandbox::Run({VELMO_SONG_PLAYER, "notes", std::to_string(notes)}, &out, notes * 400 + 120000) !=
      0) {
    std::fprintf(stderr, "bench_driver_latency: the player failed:\n%s", out.c_str());
    return 1;
  }
  if (!sandbox.WaitForCapture(30000)) {
    std::fprintf(stderr, "bench_driver_latency: the server did not close its output\n");
    return 1;
  }
  WaveData wave;
  std::string error;
  if (!ReadWave(sandbox.capture, &wave, &error)) {
    std::fprintf(stderr, "bench_driver_latency: %s\n", error.c_str());
    return 1;
  }
  // Play times: bytes played by then, and the clock.
  std::vector<std::pair<uint64_t, uint32_t>> times;
  std::ifstream timesFile(sandbox.capture + ".times");
  uint64_t bytes;
  uint32_t ms;
  while (timesFile >> bytes >> ms) times.emplace_back(bytes, ms);
  const uint64_t frameBytes = uint64_t(wave.channels) * 2;
  auto playedAt = [&](uint64_t frame) -> int64_t {  // when the frame had sounded
    const uint64_t end = (frame + 1) * frameBytes;
    auto it = std::lower_bound(times.begin(), times.end(), end,
                               [](const auto& t, uint64_t b) { return t.first < b; });
    return it == times.end() ? -1 : int64_t(it->second);
  };
  auto frameAt = [&](uint32_t clock) -> uint64_t {  // the first frame not played by then
    auto it = std::upper_bound(times.begin(), times.end(), clock,
                               [](uint32_t c, const auto& t) { return int32_t(c - t.second) < 0; });
    return it == times.begin() ? 0 : (it - 1)->first / frameBytes;
  };
  std::vector<int> latencies;
  std::istringstream lines(out);
  std::string word;
  uint32_t sent;
  while (lines >> word) {
    if (word != "note" || !(lines >> sent)) continue;
    for (uint64_t f = frameAt(sent); f < wave.Frames(); ++f) {
      bool sounding = false;
      for (int c = 0; c < wave.channels; ++c)
        sounding |= wave.samples[f * size_t(wave.channels) + size_t(c)] != 0;
      if (!sounding) continue;
      const int64_t at = playedAt(f);
      if (at >= 0) latencies.push_back(int(int32_t(uint32_t(at) - sent)));
      break;
    }
  }
  if (latencies.empty()) {
    std::fprintf(stderr, "bench_driver_latency: no note was heard\n");
    return 1;
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("notes %d heard %zu fragment %d ms: median %d ms, worst %d ms, best %d ms\n", notes,
              latencies.size(), fragmentMs, latencies[latencies.size() / 2], latencies.back(),
              latencies.front());
  return latencies.size() == size_t(notes) ? 0 : 1;
}
