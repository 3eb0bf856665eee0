// The Standard MIDI File reader: merges every track of a format 0, 1 or 2 file into one
// tick-ordered event list, collects the text meta events into a report, analyses the song
// and builds the PlayEvent array the player plays. A reader lives for one Read on one
// thread; the event array it leaves in MidiFileInfo belongs to the caller (MemFree).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/build_traits.h"
#include "engine/midi/midi_decoder.h"
#include "engine/midi/midi_file_info.h"

VELMO_ENGINE_BEGIN

struct MappedFile;

struct MidiEventNode {
  uint32_t time;  // ticks
  PackedEvent event;
  MidiEventNode* next;
};

// Nodes are carved from small chunks of the engine heap so a long song costs few heap
// calls; every chunk goes back when the read ends.
struct MidiEventChunk {
  int32_t used;
  MidiEventNode nodes[16];
  MidiEventChunk* next;
};

// Each track is read into a run of its own (a track's times never fall); once all are
// read, MergeTracks joins the runs into one list in one pass. Events of equal time stay
// in the order of their tracks, and within a track in reading order: the same order as
// inserting each event after every node of time <= its own.
struct MidiEventList {
  MidiEventChunk* chunks = nullptr;
  MidiEventNode* first = nullptr;  // the empty node of time 0 that starts every list
  MidiEventNode* last = nullptr;
  int32_t nodeCount = 0;             // the first node included
  uint32_t currentTime = 0;          // tick time of the track being read
  uint32_t latestTime = 0;           // the latest time of any event read so far
  std::vector<MidiEventNode*> runs;  // the first node of each track read
  MidiEventNode* runTail = nullptr;  // last node of the track being read

  // Gives the list its first node; false when no memory could be had.
  bool Init();
  void BeginTrack() { runTail = nullptr; }
  // Appends the event to the track being read. False when no memory could be had.
  bool Insert(uint32_t time, PackedEvent event);
  // Joins the tracks' runs behind the first node in time order.
  void MergeTracks();
  void Free();
};

struct MidiRunningStatus {
  uint8_t kind;     // (status >> 4) & 7
  uint8_t channel;  // port*16 + (status & 15)
};

struct MidiFileReader {
  MappedFile* source = nullptr;
  int dataByte = 0;        // first data byte of the current channel message, or a status byte
  MidiDecodeState decode;  // current port, last maker and parameter numbers
  MidiFileInfo* info = nullptr;
  int flags = 0;
  MidiEventList list;
  int tracksRead = 0;
  int format = 0;
  int trackCount = 0;
  uint32_t division = 0;      // ticks per quarter note
  double ticksPerSecond = 0;  // SMPTE time division: ticks of fixed length, tempo ignored
  MidiRunningStatus running[4] = {};

  // 1 on success, 0 on failure (one message given).
  int Read(MidiFileInfo* info, int flags);
  // 0 when the track was read; -1 no track header, -2 broken track (message given).
  int ReadTrack(bool append);
  // A packed event, kTrackEnd at the end of the track, 0 when the data ran out.
  PackedEvent ReadEvent();
  uint32_t ReadVarLen();
  void AppendMetaText(uint32_t length, int metaType, bool isTitle);

  // Song analysis and event building over the merged list.
  void Analyze();
  int BuildEvents();

  static constexpr PackedEvent kTrackEnd = 0xFFFFFFFFu;

 private:
  const char* FileName() const;
  PackedEvent ReadSystemExclusive();
  void Skip(uint32_t n);
};

// The reader's allocations (list chunks, the event array): a failure gives one message.
void* ReaderAlloc(size_t bytes);

// Test seam: the next allocations of the reader succeed `allowed` times and then fail,
// until the seam is reset with -1.
void SetMidiReaderAllocationLimitForTesting(int allowed);

VELMO_ENGINE_END
