/*
 * Turns chained calls into the bytes of a Standard MIDI File. Track calls append their bytes at
 * once to the track's own buffer: channel messages go through Channel, meta events through Meta.
 * Build then puts the file header and a chunk header per track around those buffers, and only
 * there are lengths and counts worked out or replaced by overrides. Build changes nothing in the
 * builder, so it can be repeated, cut short or written to disk.
 */
#include "engine/tests/helpers/midi_builder.h"

#include <cstdio>

namespace smf {

// Collects 7-bit groups lowest first, then writes them in reverse with the high bit on all but the
// last. 480 splits into 96 and 3 and comes out as 83 60. The do-while makes zero one 00 byte, and
// 32 bits need at most five groups.
void AppendVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value && n < 5);
  while (n-- > 0) out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

namespace {
void AppendBe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}
}  // namespace

// Masking keeps the data bytes below 0x80, so an argument out of range cannot turn into a status
// byte; channel 16 wraps to 0. Program change and channel pressure carry one data byte and pass
// twoBytes as false.
MidiTrack& MidiTrack::Channel(uint32_t delta, int status, int channel, int data1, int data2, bool twoBytes) {
  AppendVarLen(bytes_, delta);
  bytes_.push_back(uint8_t(status | (channel & 15)));
  bytes_.push_back(uint8_t(data1 & 0x7F));
  if (twoBytes) bytes_.push_back(uint8_t(data2 & 0x7F));
  return *this;
}

MidiTrack& MidiTrack::NoteOn(uint32_t d, int ch, int key, int vel) {
  return Channel(d, 0x90, ch, key, vel, true);
}
MidiTrack& MidiTrack::NoteOff(uint32_t d, int ch, int key, int vel) {
  return Channel(d, 0x80, ch, key, vel, true);
}
MidiTrack& MidiTrack::KeyPressure(uint32_t d, int ch, int key, int p) {
  return Channel(d, 0xA0, ch, key, p, true);
}
MidiTrack& MidiTrack::Controller(uint32_t d, int ch, int c, int v) {
  return Channel(d, 0xB0, ch, c, v, true);
}
MidiTrack& MidiTrack::ProgramChange(uint32_t d, int ch, int p) { return Channel(d, 0xC0, ch, p, 0, false); }
MidiTrack& MidiTrack::ChannelPressure(uint32_t d, int ch, int p) { return Channel(d, 0xD0, ch, p, 0, false); }
// The low seven bits go first: 8192, the centre, is sent as 00 40.
MidiTrack& MidiTrack::PitchWheel(uint32_t d, int ch, int v) {
  return Channel(d, 0xE0, ch, v & 0x7F, v >> 7, true);
}

// Three bytes, highest first: 500000 is 07 A1 20. Bits above the 24th are dropped.
MidiTrack& MidiTrack::Tempo(uint32_t delta, uint32_t us) {
  return Meta(delta, 0x51, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
}

MidiTrack& MidiTrack::Meta(uint32_t delta, int type, const std::vector<uint8_t>& data) {
  AppendVarLen(bytes_, delta);
  bytes_.push_back(0xFF);
  bytes_.push_back(uint8_t(type));
  AppendVarLen(bytes_, uint32_t(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  // Only this sets the flag Build looks at. An end of track written through Raw or Event goes
  // unnoticed, so such a track needs AutoEnd(false) to avoid a second one.
  if (type == 0x2F) ended_ = true;
  return *this;
}

MidiTrack& MidiTrack::Text(uint32_t delta, int type, const std::string& text) {
  return Meta(delta, type, std::vector<uint8_t>(text.begin(), text.end()));
}

MidiTrack& MidiTrack::Port(uint32_t delta, int port) { return Meta(delta, 0x21, {uint8_t(port)}); }

MidiTrack& MidiTrack::SysEx(uint32_t delta, const std::vector<uint8_t>& bytesAfterF0) {
  AppendVarLen(bytes_, delta);
  bytes_.push_back(0xF0);
  AppendVarLen(bytes_, uint32_t(bytesAfterF0.size()));
  bytes_.insert(bytes_.end(), bytesAfterF0.begin(), bytesAfterF0.end());
  return *this;
}

MidiTrack& MidiTrack::Event(uint32_t delta, const std::vector<uint8_t>& bytes) {
  AppendVarLen(bytes_, delta);
  return Raw(bytes);
}

MidiTrack& MidiTrack::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

MidiTrack& MidiTrack::EndOfTrack(uint32_t delta) { return Meta(delta, 0x2F, {}); }

// The reference lasts until the next AddTrack, which may move the vector's elements; fetch an
// earlier track again with Track.
MidiTrack& MidiBuilder::AddTrack() { return tracks_.emplace_back(); }

std::vector<uint8_t> MidiBuilder::Build() const {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  AppendBe(out, headerLength_, 4);
  AppendBe(out, uint32_t(format_), 2);
  // Any count from 0 up replaces the real one, so a header can claim no tracks.
  AppendBe(out, uint32_t(trackCount_ >= 0 ? trackCount_ : int(tracks_.size())), 2);
  AppendBe(out, uint32_t(division_), 2);
  // A header length of 8 adds two zero bytes; one below 6 is recorded as given while the three
  // fields are still written whole.
  for (uint32_t i = 6; i < headerLength_; ++i) out.push_back(0);
  for (const MidiTrack& track : tracks_) {
    // A copy, so that the closing event added below does not end up in the track itself.
    std::vector<uint8_t> body = track.Bytes();
    if (track.AutoEnds() && !track.Ended()) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The signed 64-bit value leaves -1 free as "not set" while every 32-bit length can be forced.
    // The body is written whole either way.
    const int64_t length = track.LengthOverrideValue();
    AppendBe(out, length >= 0 ? uint32_t(length) : uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

std::vector<uint8_t> MidiBuilder::BuildTruncated(size_t bytes) const {
  std::vector<uint8_t> out = Build();
  // Guarded because resize with a larger size would pad the file with zeros.
  if (bytes < out.size()) out.resize(bytes);
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes buffered bytes and can fail by itself, so its result counts too; it comes
  // first so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

bool MidiBuilder::WriteFile(const std::string& path) const { return WriteBytes(path, Build()); }

std::string OneNoteSong(int seconds) {
  MidiBuilder song(0, 480);
  // Without a tempo event a quarter note lasts 500 ms, so 480 ticks per quarter make 960 per
  // second: two seconds are 1920 ticks.
  song.AddTrack()
      .ProgramChange(0, 0, 0)
      .NoteOn(0, 0, 60, 100)
      .NoteOff(uint32_t(seconds) * 960, 0, 60)
      .EndOfTrack();
  const std::vector<uint8_t> bytes = song.Build();
  return std::string(bytes.begin(), bytes.end());
}

MidiBuilder DefaultAndProgramSong(int program) {
  MidiBuilder midi(0);
  // TicksForMs(1200) is 1152 at the builder's default division of 480. The second note-off has
  // delta 0, so both notes end together.
  midi.AddTrack()
      .Controller(0, 0, 10, 0)
      .Controller(0, 1, 10, 127)
      .ProgramChange(0, 1, program)
      .NoteOn(0, 0, 69, 100)
      .NoteOn(0, 1, 69, 100)
      .NoteOff(TicksForMs(1200), 0, 69)
      .NoteOff(0, 1, 69)
      .EndOfTrack(0);
  return midi;
}

}  // namespace smf
