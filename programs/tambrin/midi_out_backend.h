// The MIDI-out calls the player makes, behind one small interface so that the player can
// be driven by the platform's midiOut devices or by a recording device in tests. Called
// only from the player thread (or the test that runs the player); a backend owns nothing
// the player hands it.
#pragma once
#include <cstdint>

#include "platform/multimedia/multimedia.h"

// The long-message header of the midiOut interface and the mapper's device number.
using MidiOutHeader = MIDIHDR;
constexpr uint32_t kMidiHeaderDone = MHDR_DONE;
constexpr uint32_t kMidiHeaderPrepared = MHDR_PREPARED;
constexpr uint32_t kMidiMapper = MIDI_MAPPER;

class MidiOutBackend {
 public:
  virtual ~MidiOutBackend() = default;
  virtual uint32_t GetNumDevs() = 0;
  // The mapper's preferred device; false when the mapper does not answer.
  virtual bool GetPreferredDevice(uint32_t* deviceId) = 0;
  virtual bool Open(uint32_t deviceId) = 0;
  virtual void Close() = 0;
  virtual bool PrepareHeader(MidiOutHeader* header) = 0;
  virtual void UnprepareHeader(MidiOutHeader* header) = 0;
  virtual void ShortData(uint32_t message) = 0;
  virtual void LongData(MidiOutHeader* header) = 0;
  virtual void Reset() = 0;
};
