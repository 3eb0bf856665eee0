// The player's MIDI-out calls on the platform's MIDI output devices, and the device list
// the menu shows. The player thread calls the device functions; the user-interface thread
// lists devices only while no song plays.
#pragma once
#include <string>
#include <vector>

#include "programs/tambrin/midi_out_backend.h"

class PlatformMidiOut : public MidiOutBackend {
 public:
  uint32_t GetNumDevs() override;
  bool GetPreferredDevice(uint32_t* deviceId) override;
  bool Open(uint32_t deviceId) override;
  void Close() override;
  bool PrepareHeader(MidiOutHeader* header) override;
  void UnprepareHeader(MidiOutHeader* header) override;
  void ShortData(uint32_t message) override;
  void LongData(MidiOutHeader* header) override;
  void Reset() override;
};

// The names of the MIDI output devices, in device order.
std::vector<std::string> MidiOutDeviceNames();
// Makes a device the system's preferred one; false when the mapper refused.
bool SetPreferredMidiOutDevice(uint32_t deviceId);
// The platform's device functions for the player.
MidiOutBackend& PlatformMidiOutBackend();
