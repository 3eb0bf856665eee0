/*
 * Writes events straight into a track's public byte vector, then joins tracks into a file image
 * that the engine's reader can be run over. Nearly everything passes through Event, which writes
 * the delta time and hands the rest to Raw. Nothing is validated or added: the caller ends each
 * track with End and keeps arguments in range.
 */
#include "midi_writer.h"

#include <cstring>
#include <memory>

#include "mapped_file.h"
#include "midi_reader.h"

// The groups are found lowest first, so the last one written is groups[0], without the
// continuation bit. 200 splits into 72 and 1 and becomes 81 48.
void AppendVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value && n < 5);
  while (n > 1) out.push_back(uint8_t(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

// Each int is cut to its low eight bits and otherwise unchecked. A key of 200 goes in as C8, a
// status byte, and channels must stay within 0-15 because they are OR-ed into the status.
MidiTrack& MidiTrack::Raw(std::initializer_list<int> bytes) {
  for (int b : bytes) data.push_back(uint8_t(b));
  return *this;
}

MidiTrack& MidiTrack::Event(uint32_t delta, std::initializer_list<int> bytes) {
  AppendVarLen(data, delta);
  return Raw(bytes);
}

MidiTrack& MidiTrack::NoteOn(uint32_t delta, int channel, int key, int velocity) {
  return Event(delta, {0x90 | channel, key, velocity});
}

MidiTrack& MidiTrack::NoteOff(uint32_t delta, int channel, int key) {
  return Event(delta, {0x80 | channel, key, 0});
}

MidiTrack& MidiTrack::Control(uint32_t delta, int channel, int controller, int value) {
  return Event(delta, {0xB0 | channel, controller, value});
}

MidiTrack& MidiTrack::Program(uint32_t delta, int channel, int program) {
  return Event(delta, {0xC0 | channel, program});
}

// The length follows as a variable-length number, so data of 128 bytes or more gets a count of
// several bytes.
MidiTrack& MidiTrack::Meta(uint32_t delta, int type, std::string_view bytes) {
  Event(delta, {0xFF, type});
  AppendVarLen(data, uint32_t(bytes.size()));
  data.insert(data.end(), bytes.begin(), bytes.end());
  return *this;
}

// The 3 is the event's data length. The shifts bind tighter than the masks, giving the three low
// bytes, highest first.
MidiTrack& MidiTrack::Tempo(uint32_t delta, uint32_t t) {
  return Event(delta, {0xFF, 0x51, 3, int(t >> 16 & 0xFF), int(t >> 8 & 0xFF), int(t & 0xFF)});
}

MidiTrack& MidiTrack::Port(uint32_t delta, int port) { return Event(delta, {0xFF, 0x21, 1, port}); }

MidiTrack& MidiTrack::SysEx(uint32_t delta, const std::vector<uint8_t>& body) {
  // The count written next covers the body alone, not the F0.
  Event(delta, {0xF0});
  AppendVarLen(data, uint32_t(body.size()));
  data.insert(data.end(), body.begin(), body.end());
  return *this;
}

MidiTrack& MidiTrack::End(uint32_t delta) { return Event(delta, {0xFF, 0x2F, 0}); }

namespace {
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
// Highest byte first, low 16 bits only: 480 becomes 01 E0 and -1 becomes FF FF.
void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
}  // namespace

std::vector<uint8_t> MidiFileBytes(int format, int division, const std::vector<MidiTrack>& tracks,
                                   int trackCount) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  Put32(out, 6);
  Put16(out, format);
  Put16(out, trackCount < 0 ? int(tracks.size()) : trackCount);
  Put16(out, division);
  for (const MidiTrack& t : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // A declared length, 0 included, changes only this field; the data below is still written in
    // full.
    Put32(out, t.declaredLength.value_or(uint32_t(t.data.size())));
    out.insert(out.end(), t.data.begin(), t.data.end());
  }
  return out;
}

int ReadMidiBytes(const std::vector<uint8_t>& bytes, MidiFileInfo& info, int flags, const char* name) {
  // At least one byte is allocated, but the reader is told the true size, so empty input is seen
  // as an empty file.
  std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
  MappedFile file;
  file.name = name;
  file.data = block.get();
  file.size = uint32_t(bytes.size());
  MidiFileReader reader;
  reader.source = &file;
  const int result = reader.Read(&info, flags);
  // The block is ours, not a mapping the file would unmap.
  file.data = nullptr;
  file.size = 0;
  return result;
}
