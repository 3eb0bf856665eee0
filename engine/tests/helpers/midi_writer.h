// A tiny Standard MIDI File writer for test fixtures, and a way to run the engine's reader
// over bytes held in memory. Tracks are written exactly as asked, faults included.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

struct MidiFileInfo;

void AppendVarLen(std::vector<uint8_t>& out, uint32_t value);

struct MidiTrack {
  std::vector<uint8_t> data;
  std::optional<uint32_t> declaredLength;  // chunk length to write instead of the real one

  // A delta time followed by raw bytes (status, data, anything).
  MidiTrack& Event(uint32_t delta, std::initializer_list<int> bytes);
  MidiTrack& Raw(std::initializer_list<int> bytes);
  MidiTrack& NoteOn(uint32_t delta, int channel, int key, int velocity = 100);
  MidiTrack& NoteOff(uint32_t delta, int channel, int key);
  MidiTrack& Control(uint32_t delta, int channel, int controller, int value);
  MidiTrack& Program(uint32_t delta, int channel, int program);
  MidiTrack& Meta(uint32_t delta, int type, std::string_view bytes);
  MidiTrack& Tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
  MidiTrack& Port(uint32_t delta, int port);
  // F0, the length count and the body (which should end with F7).
  MidiTrack& SysEx(uint32_t delta, const std::vector<uint8_t>& body);
  MidiTrack& End(uint32_t delta = 0);
};

// Header "MThd" with length 6 and the given fields; trackCount -1 writes the real count.
std::vector<uint8_t> MidiFileBytes(int format, int division, const std::vector<MidiTrack>& tracks,
                                   int trackCount = -1);

// Runs the reader over the bytes as if they were the file `name`. The bytes are copied into
// a block of exactly their size so that any read past the end is caught by the sanitizers.
int ReadMidiBytes(const std::vector<uint8_t>& bytes, MidiFileInfo& info, int flags,
                  const char* name = "fixture.mid");
