/*
 * Passes each of the player's device calls to the platform's midiOut functions, turning result
 * codes into true or false where the player checks them. One file-level handle links the calls:
 * Open fills it, the sending calls use it, Close clears it, so every instance shares one device.
 */
#include "programs/tambrin/platform_midi_out.h"

namespace {
// The one device the player has open.
HMIDIOUT openDevice = nullptr;
}  // namespace

uint32_t PlatformMidiOut::GetNumDevs() { return midiOutGetNumDevs(); }

bool PlatformMidiOut::GetPreferredDevice(uint32_t* deviceId) {
  uint32_t flags = 0;
  // The mapper is addressed by its device number cast to a handle, so no device need be open.
  return midiOutMessage(reinterpret_cast<HMIDIOUT>(uintptr_t(MIDI_MAPPER)), DRVM_MAPPER_PREFERRED_GET,
                        reinterpret_cast<uintptr_t>(deviceId),
                        reinterpret_cast<uintptr_t>(&flags)) == MMSYSERR_NOERROR;
}

bool PlatformMidiOut::Open(uint32_t deviceId) {
  // With no callback, a finished long message shows only in its header's done flag, which the
  // player polls.
  return midiOutOpen(&openDevice, deviceId, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
}

void PlatformMidiOut::Close() {
  if (openDevice) midiOutClose(openDevice);
  openDevice = nullptr;
}

bool PlatformMidiOut::PrepareHeader(MidiOutHeader* header) {
  return midiOutPrepareHeader(openDevice, header, sizeof *header) == MMSYSERR_NOERROR;
}

void PlatformMidiOut::UnprepareHeader(MidiOutHeader* header) {
  midiOutUnprepareHeader(openDevice, header, sizeof *header);
}

void PlatformMidiOut::ShortData(uint32_t message) { midiOutShortMsg(openDevice, message); }

void PlatformMidiOut::LongData(MidiOutHeader* header) { midiOutLongMsg(openDevice, header, sizeof *header); }

void PlatformMidiOut::Reset() { midiOutReset(openDevice); }

std::vector<std::string> MidiOutDeviceNames() {
  std::vector<std::string> names;
  const uint32_t n = midiOutGetNumDevs();
  for (uint32_t i = 0; i < n; ++i) {
    MIDIOUTCAPS caps{};
    // A device that fails the query keeps an empty entry, so index i stays its device number.
    names.push_back(midiOutGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "");
  }
  return names;
}

bool SetPreferredMidiOutDevice(uint32_t deviceId) {
  return midiOutMessage(reinterpret_cast<HMIDIOUT>(uintptr_t(MIDI_MAPPER)), DRVM_MAPPER_PREFERRED_SET,
                        deviceId, 0) == MMSYSERR_NOERROR;
}

MidiOutBackend& PlatformMidiOutBackend() {
  static PlatformMidiOut backend;
  return backend;
}
