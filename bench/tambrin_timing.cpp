// Tambrin's player timing: a 60 s song of one message every 25 ms played in real time to a
// device that notes when each message arrives; prints the median and the worst lateness
// against the song's own times.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "programs/tambrin/midi_out_player.h"
#include "engine/tests/helpers/midi_builder.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"

namespace {

// Stamps each short message with the millisecond clock and does nothing else with it, so the
// device itself adds almost no delay to the figures.
class ClockedDevice : public MidiOutBackend {
 public:
  uint32_t GetNumDevs() override { return 1; }
  bool GetPreferredDevice(uint32_t* id) override {
    *id = 0;
    return true;
  }
  bool Open(uint32_t) override { return true; }
  void Close() override {}
  bool PrepareHeader(MidiOutHeader* h) override {
    h->dwFlags |= kMidiHeaderPrepared;
    return true;
  }
  void UnprepareHeader(MidiOutHeader*) override {}
  void ShortData(uint32_t) override { arrivals.push_back(timeGetTime()); }
  // Long messages are marked done at once and leave no arrival time.
  void LongData(MidiOutHeader* h) override { h->dwFlags |= kMidiHeaderDone; }
  // The latest Reset sets the zero from which main measures lateness.
  void Reset() override { start = timeGetTime(); }
  uint32_t start = 0;
  std::vector<uint32_t> arrivals;
};

}  // namespace

int main() {
  constexpr int kStepMs = 25, kEvents = 60000 / kStepMs;
  smf::MidiBuilder midi(0, 480);
  auto& track = midi.AddTrack();
  // The first event has no delay and each later one follows by 25 ms, so event i of the 2400 is
  // due at i * 25 ms. The mask keeps the value within MIDI's seven data bits.
  for (int i = 0; i < kEvents; ++i) track.Controller(i ? smf::TicksForMs(kStepMs) : 0, 0, 1, i & 127);
  ScratchFolder folder;
  const std::vector<uint8_t> bytes = midi.Build();
  const std::string path = folder.Write("timing.mid", std::string(bytes.begin(), bytes.end()));
  ClockedDevice device;
  MidiOutPlayer player;
  player.backend = &device;
  if (player.OpenDevice() < 0 || player.PlayFile(path.c_str(), 1) != ResultSongEnded) return 1;
  player.CloseDevice();
  std::vector<int> late;
  // Arrivals are matched to events by position: number 100 is due at 2500 ms, so 2503 ms after
  // start counts as 3 late. A negative result means early.
  for (size_t i = 0; i < device.arrivals.size(); ++i)
    late.push_back(int(device.arrivals[i] - device.start) - int(i) * kStepMs);
  std::sort(late.begin(), late.end());
  // For 2400 sorted values the median is index 1200 and the 99th percentile index 2376.
  std::printf("events %zu, lateness ms: median %d, 99th %d, worst %d, earliest %d\n", late.size(),
              late[late.size() / 2], late[late.size() * 99 / 100], late.back(), late.front());
  return 0;
}
