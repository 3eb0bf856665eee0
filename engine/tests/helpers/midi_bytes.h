// Runs the engine's MIDI reader over a file held in memory, and puts tracks written
// apart into one file.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/midi/midi_file_info.h"
#include "engine/tests/helpers/midi_builder.h"

// A file of the given format and division holding the tracks in order; trackCount -1
// writes the real count into the header.
std::vector<uint8_t> SongBytes(int format, int division, const std::vector<smf::MidiTrack>& tracks,
                               int trackCount = -1);

// Runs the reader over the bytes as if they were the file `name`. The bytes are copied into
// a block of exactly their size so that any read past the end is caught by the sanitizers.
int ReadMidiBytes(const std::vector<uint8_t>& bytes, MidiFileInfo& info, int flags,
                  const char* name = "fixture.mid");
