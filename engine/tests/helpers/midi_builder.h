// Builds Standard MIDI Files in memory for tests: format 0, 1 or 2, any number of
// tracks, channel messages, meta and system-exclusive events, and raw bytes for
// malformed input (lying lengths, missing end of track, truncation).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// In a namespace of its own: other fixtures have writers with the same plain names.
namespace smf {

void AppendVarLen(std::vector<uint8_t>& out, uint32_t value);

class MidiTrack {
 public:
  // Every event takes the delta time in ticks since the previous event of the track.
  MidiTrack& NoteOn(uint32_t delta, int channel, int key, int velocity);
  MidiTrack& NoteOff(uint32_t delta, int channel, int key, int velocity = 0);
  MidiTrack& KeyPressure(uint32_t delta, int channel, int key, int pressure);
  MidiTrack& Controller(uint32_t delta, int channel, int controller, int value);
  MidiTrack& ProgramChange(uint32_t delta, int channel, int program);
  MidiTrack& ChannelPressure(uint32_t delta, int channel, int pressure);
  MidiTrack& PitchWheel(uint32_t delta, int channel, int value14);
  MidiTrack& Tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
  MidiTrack& Meta(uint32_t delta, int type, const std::vector<uint8_t>& data);
  MidiTrack& Text(uint32_t delta, int type, const std::string& text);  // types 1-15
  MidiTrack& TrackName(uint32_t delta, const std::string& name) { return Text(delta, 3, name); }
  MidiTrack& Port(uint32_t delta, int port);
  // F0, the length and the bytes after F0 (the closing F7 included by the caller).
  MidiTrack& SysEx(uint32_t delta, const std::vector<uint8_t>& bytesAfterF0);
  // A delta time and then the bytes as they stand (running status, odd statuses).
  MidiTrack& Event(uint32_t delta, const std::vector<uint8_t>& bytes);
  // Bytes as they stand, no delta time.
  MidiTrack& Raw(const std::vector<uint8_t>& bytes);
  MidiTrack& EndOfTrack(uint32_t delta = 0);

  // Build() closes a track that has no end-of-track event unless this is turned off.
  MidiTrack& AutoEnd(bool on) {
    autoEnd_ = on;
    return *this;
  }
  // Writes this value into the chunk's length field instead of the real length.
  MidiTrack& LengthOverride(uint32_t length) {
    lengthOverride_ = int64_t(length);
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  bool Ended() const { return ended_; }
  bool AutoEnds() const { return autoEnd_; }
  int64_t LengthOverrideValue() const { return lengthOverride_; }

 private:
  MidiTrack& Channel(uint32_t delta, int status, int channel, int data1, int data2, bool twoBytes);
  std::vector<uint8_t> bytes_;
  bool ended_ = false;
  bool autoEnd_ = true;
  int64_t lengthOverride_ = -1;
};

class MidiBuilder {
 public:
  explicit MidiBuilder(int format = 1, int division = 480) : format_(format), division_(division) {}

  MidiTrack& AddTrack();
  MidiTrack& Track(size_t index) { return tracks_.at(index); }
  // Header fields that differ from what the tracks say.
  MidiBuilder& TrackCountOverride(int count) {
    trackCount_ = count;
    return *this;
  }
  MidiBuilder& HeaderLength(uint32_t length) {
    headerLength_ = length;
    return *this;
  }

  std::vector<uint8_t> Build() const;
  // The built file cut after `bytes` bytes.
  std::vector<uint8_t> BuildTruncated(size_t bytes) const;
  bool WriteFile(const std::string& path) const;

 private:
  int format_;
  int division_;
  int trackCount_ = -1;
  uint32_t headerLength_ = 6;
  std::vector<MidiTrack> tracks_;
};

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Ticks of a duration at the default tempo (500000 us per quarter note).
constexpr uint32_t TicksForMs(uint32_t ms, int division = 480) {
  return uint32_t(uint64_t(ms) * division / 500);
}

// An A4 held for 1.2 s on MIDI channel 1, panned hard left and left without a program
// change (so the configuration's default instrument plays it), and on channel 2, panned
// hard right, with program `program`.
MidiBuilder DefaultAndProgramSong(int program);
// The bytes of a song of one middle C on the piano, held `seconds` long.
std::string OneNoteSong(int seconds);

}  // namespace smf
