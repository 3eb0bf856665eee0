// Until the platform layer offers MIDI output devices there are none: opening fails, and
// the player says that the device could not be opened.
#include "Tambrin/platform_midi_out.h"

uint32_t PlatformMidiOut::GetNumDevs() { return 0; }
bool PlatformMidiOut::GetPreferredDevice(uint32_t*) { return false; }
bool PlatformMidiOut::Open(uint32_t) { return false; }
void PlatformMidiOut::Close() {}
bool PlatformMidiOut::PrepareHeader(MidiOutHeader* header) {
  header->dwFlags |= kMidiHeaderPrepared;
  return true;
}
void PlatformMidiOut::UnprepareHeader(MidiOutHeader* header) { header->dwFlags &= ~kMidiHeaderPrepared; }
void PlatformMidiOut::ShortData(uint32_t) {}
void PlatformMidiOut::LongData(MidiOutHeader* header) { header->dwFlags |= kMidiHeaderDone; }
void PlatformMidiOut::Reset() {}

std::vector<std::string> MidiOutDeviceNames() { return {}; }
bool SetPreferredMidiOutDevice(uint32_t) { return false; }

MidiOutBackend& PlatformMidiOutBackend() {
  static PlatformMidiOut backend;
  return backend;
}
