// The second kind of MIDI-out device: a port of the system's MIDI router (the ALSA
// sequencer), listed after the installed drivers' devices. The MIDI-out functions own the
// handles, headers and callbacks; a backend only lists ports and moves bytes to one.
// Private to platform/multimedia and its tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/multimedia/multimedia.h"

struct MidiPort {
  int client = 0;
  int port = 0;
  std::string name;  // as the router names it
};

// One open port. Calls may come from several threads; the backend serialises them.
class MidiPortOutput {
 public:
  virtual ~MidiPortOutput() = default;  // disconnects from the port
  // A packed short message: status, first data byte << 8, second data byte << 16.
  virtual MMRESULT Short(uint32_t message) = 0;
  // The bytes of a long message: a system-exclusive message or several complete ones.
  virtual MMRESULT Long(const uint8_t* data, size_t size) = 0;
};

struct MidiPortBackend {
  // The ports a program can write to; empty (at once, silently) without a router.
  std::vector<MidiPort> (*list)();
  MMRESULT (*open)(const MidiPort& port, std::unique_ptr<MidiPortOutput>* output);
};

// Puts the backend the MIDI-out functions list ports from (null: none) and returns the one
// used before. Without a call: ALSA's where it is built, else none.
const MidiPortBackend* UseMidiPortBackend(const MidiPortBackend* backend);

// The device name of a port: at most MAXPNAMELEN - 1 bytes, cut on a UTF-8 boundary.
std::string MidiPortDeviceName(std::string_view portName);
