// A MIDI output device for tests that records what reaches it, as text: "90 3C 64" for a
// short message (only its status's bytes), the bytes of a long one, and "open N",
// "reset", "close" for the calls around them. Long headers come back done at once.
// With a virtual clock that only the player's sleeps move, so songs play in no time.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "programs/tambrin/midi_out_backend.h"

class RecordingMidiOut : public MidiOutBackend {
 public:
  uint32_t GetNumDevs() override { return deviceCount; }
  bool GetPreferredDevice(uint32_t* deviceId) override;
  bool Open(uint32_t deviceId) override;
  void Close() override { Record("close"); }
  bool PrepareHeader(MidiOutHeader* header) override;
  void UnprepareHeader(MidiOutHeader* header) override;
  void ShortData(uint32_t message) override;
  void LongData(MidiOutHeader* header) override;
  void Reset() override { Record("reset"); }

  struct Entry {
    uint32_t time;  // the virtual clock when it arrived
    std::string text;
  };
  std::vector<Entry> log;
  std::vector<std::string> Texts() const;
  // The texts from the first one equal to `from` on (all when from is empty).
  std::vector<std::string> TextsFrom(const std::string& from) const;

  uint32_t deviceCount = 2;
  int preferred = 1;  // -1: the mapper does not answer
  bool failOpen = false;
  // Called with every short message as it arrives.
  std::function<void(uint32_t message)> onShort;

 private:
  void Record(std::string text);
};

// The virtual clock: timeGetTime and Sleep for the player.
namespace virtual_clock {
extern std::atomic<uint32_t> now;
// Called after every sleep with the new time (tests post commands from here).
extern std::function<void(uint32_t)> onSleep;
uint32_t Now();
void Sleep(uint32_t ms);
void Reset(uint32_t start = 100000);
}  // namespace virtual_clock
