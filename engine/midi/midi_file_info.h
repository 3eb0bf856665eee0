// What a caller asks of the MIDI file reader and what the reader fills in.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/play_event.h"

VELMO_ENGINE_BEGIN

struct SynthState;

struct ChannelStatistics {
  int32_t level;
  int32_t peakNotes;
};

struct MidiFileInfo {
  uint32_t rate;           // in: samples per second of the event times
  SynthState* synthState;  // in: banks to mark, drum sets and default instrument to consult
  PlayEvent* events;       // out: the event array (MemFree by the caller); null header-only
  int32_t eventCount;      // out: records in events, EndOfSong included
  uint32_t length;         // out: song length in samples
  uint32_t fileSize;       // out
  int32_t peakChannels;    // out: statistics of the song analysis
  int32_t momentTotal;
  int32_t doubledTotal;
  char* title;  // in: buffer (holding "") or null
  uint32_t titleSize;
  char* text;  // in: buffer for the text report (holding "") or null
  uint32_t textSize;
  char* status;  // in: status text for system-exclusive tags, or null
  uint32_t statusSize;
  ChannelStatistics channels[64];  // out
};

// Reader flag bits.
constexpr int kReadFlagMarkInstruments = 0x01;  // mark the bank entries the song needs
constexpr int kReadFlagHeaderOnly = 0x10;       // title, text, length and count only

// The two reads of SynthEngine::PlayFile (its mode): for the file's information alone (the
// whole song is read, nothing is marked) and for playing. Lists that want only a title and
// a length read with kReadFlagHeaderOnly.
constexpr int kReadHeaderOnly = 0;
constexpr int kReadForPlay = 3;

VELMO_ENGINE_END
