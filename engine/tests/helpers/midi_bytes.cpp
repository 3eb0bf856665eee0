/*
 * Assembles tracks into file bytes with MidiBuilder, and runs MidiFileReader over bytes through a
 * MappedFile that points at a heap block. The reader's result code is passed on unchanged.
 */
#include "engine/tests/helpers/midi_bytes.h"

#include <cstring>
#include <memory>

#include "engine/files/mapped_file.h"
#include "engine/midi/midi_reader.h"

std::vector<uint8_t> SongBytes(int format, int division, const std::vector<smf::MidiTrack>& tracks,
                               int trackCount) {
  smf::MidiBuilder builder(format, division);
  // The assignment copies the track's flags and length override along with its bytes.
  for (const smf::MidiTrack& track : tracks) builder.AddTrack() = track;
  if (trackCount >= 0) builder.TrackCountOverride(trackCount);
  return builder.Build();
}

int ReadMidiBytes(const std::vector<uint8_t>& bytes, MidiFileInfo& info, int flags, const char* name) {
  // Empty input still gets a one-byte block, while the file size stays 0.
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
