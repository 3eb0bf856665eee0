// Standard MIDI File reading: header, tracks, events, text meta events; and the
// search-path front door LoadMidiFile.
#include "engine/midi/midi_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/midi/merge_runs.h"

VELMO_ENGINE_BEGIN

namespace {

int allocationsLeft = -1;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
int BigEndian16(const uint8_t* p) { return p[0] << 8 | p[1]; }

uint32_t Available(const MappedFile& f) { return f.position < f.size ? f.size - f.position : 0; }

// Meta text labels, padded to ten columns as they line up in a fixed-width font
// (half-width kana one column, kanji two).
struct MetaLabel {
  const char* text;
  int columns;
};
constexpr MetaLabel kMetaLabels[] = {
    {"", 0},     {"ﾃｷｽﾄ", 4}, {"著作権", 6},   {"ﾄﾗｯｸ名", 6},    {"楽器名", 6},
    {"歌詞", 4}, {"ﾏｰｶｰ", 4}, {"ｷｭｰﾎﾟｲﾝﾄ", 8}, {"ﾃｷｽﾄｲﾍﾞﾝﾄ", 9},
};
constexpr int kLabelColumns = 10;

}  // namespace

// The reader's allocations: the list chunks and the event array. A failure is reported
// once here and fails the read without a second message.
void* ReaderAlloc(size_t bytes) {
  void* p = nullptr;
  if (allocationsLeft != 0) p = MemAlloc(bytes);
  if (allocationsLeft > 0) --allocationsLeft;
  if (!p) Engine.Message(1, "%d bytes メモリ獲得は出来ませんでした", int(std::min<size_t>(bytes, INT32_MAX)));
  return p;
}

void SetMidiReaderAllocationLimitForTesting(int allowed) { allocationsLeft = allowed; }

// ---- event list ----------------------------------------------------------------------

bool MidiEventList::Init() {
  chunks = nullptr;
  auto* chunk = static_cast<MidiEventChunk*>(ReaderAlloc(sizeof(MidiEventChunk)));
  if (!chunk) return false;
  chunk->used = 1;
  chunk->next = nullptr;
  chunks = chunk;
  first = last = &chunk->nodes[0];
  *first = MidiEventNode{0, 0, nullptr};
  nodeCount = 1;
  currentTime = latestTime = 0;
  runs.clear();
  runTail = nullptr;
  return true;
}

bool MidiEventList::Insert(uint32_t time, PackedEvent event) {
  if (chunks->used == 16) {
    auto* chunk = static_cast<MidiEventChunk*>(ReaderAlloc(sizeof(MidiEventChunk)));
    if (!chunk) return false;
    chunk->used = 0;
    chunk->next = chunks;
    chunks = chunk;
  }
  MidiEventNode* node = &chunks->nodes[chunks->used++];
  *node = MidiEventNode{time, event, nullptr};
  if (runTail) {
    runTail->next = node;
  } else {
    runs.push_back(node);
  }
  runTail = node;
  latestTime = std::max(latestTime, time);
  ++nodeCount;
  return true;
}

void MidiEventList::MergeTracks() {
  last = MergeRunsBehind(first, runs);
  runs.clear();
  runTail = nullptr;
}

void MidiEventList::Free() {
  while (chunks) {
    MidiEventChunk* next = chunks->next;
    MemFree(chunks);
    chunks = next;
  }
  first = last = runTail = nullptr;
  runs.clear();
  runs.shrink_to_fit();
  nodeCount = 0;
}

// ---- reader --------------------------------------------------------------------------

const char* MidiFileReader::FileName() const {
  if (source->name) return source->name;
  return source->fullPath.c_str();
}

void MidiFileReader::Skip(uint32_t n) { source->position += std::min(n, Available(*source)); }

uint32_t MidiFileReader::ReadVarLen() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int b = std::max(source->ReadByte(), 0);
    value = value << 7 | uint32_t(b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return value;
}

int MidiFileReader::Read(MidiFileInfo* in, int readFlags) {
  // A damaged file can say the same thing for every byte it holds.
  MessageRepeatScope repeats;
  info = in;
  flags = readFlags;
  MappedFile& f = *source;
  if (Available(f) < 14) {
    Engine.Message(2, "%s MIDI ヘッダの読み込みに失敗しました", FileName());
    return 0;
  }
  const uint8_t* header = f.data + f.position;
  f.position += 14;
  const uint32_t headerLength = BigEndian32(header + 4);
  format = BigEndian16(header + 8);
  trackCount = BigEndian16(header + 10);
  division = uint32_t(BigEndian16(header + 12));
  ticksPerSecond = 0;
  if (division & 0x8000) {
    // SMPTE time: the high byte is minus the frames per second (-29 is 30 drop-frame,
    // 29.97 frames), the low byte the ticks per frame. Ticks then have a fixed length, and
    // a quarter note stands for the default tempo's half second where one is needed.
    const int frames = -int(int8_t(division >> 8));
    const uint32_t ticksPerFrame = division & 0xFF;
    ticksPerSecond = frames == 29 ? 30000.0 / 1001.0 * ticksPerFrame : double(frames) * ticksPerFrame;
    division = ticksPerSecond >= 2 ? uint32_t(ticksPerSecond / 2) : 0;
  }
  // A division of 0 would make every tick last forever; such a file is not one we can play.
  if (std::memcmp(header, "MThd", 4) != 0 || headerLength < 6 || division == 0) {
    Engine.Message(2, "%s は MIDI ファイルではありません", FileName());
    return 0;
  }
  Skip(headerLength - 6);
  if (format > 2) {
    Engine.Message(2, "%s: 未知の MIDI ファイル形式 %d", FileName(), format);
    return 0;
  }

  info->fileSize = f.size;
  decode.Reset();
  decode.status = info->status;
  decode.statusSize = info->status ? info->statusSize : 0;
  std::memset(running, 0, sizeof running);
  tracksRead = 0;
  if (!list.Init()) return 0;

  int result = 1;
  do {
    if (ReadTrack(format == 2) != 0) {
      result = 0;
      break;
    }
  } while (tracksRead < trackCount);
  if (result) {
    list.MergeTracks();
    if (!(flags & kReadFlagHeaderOnly)) Analyze();
    result = BuildEvents();
  }
  list.Free();
  return result;
}

int MidiFileReader::ReadTrack(bool append) {
  MappedFile& f = *source;
  if (Available(f) < 8) {
    Engine.Message(2, "%s トラックヘッダの読み込みに失敗しました", FileName());
    return -1;
  }
  const uint8_t* header = f.data + f.position;
  f.position += 8;
  if (std::memcmp(header, "MTrk", 4) != 0) {
    Engine.Message(2, "%s MIDI ファイルは壊れています", FileName());
    return -2;
  }
  // The chunk length is not trusted: the track runs to its end-of-track event.
  // Format 2 plays its tracks one after another.
  list.currentTime = append ? list.latestTime : 0;
  list.BeginTrack();
  for (;;) {
    const PackedEvent event = ReadEvent();
    if (event == kTrackEnd) {
      ++tracksRead;
      return 0;
    }
    if (event == 0) return -2;
    if (!list.Insert(list.currentTime, event)) return -3;
  }
}

PackedEvent MidiFileReader::ReadSystemExclusive() {
  MappedFile& f = *source;
  const uint32_t length = ReadVarLen();
  if (length >= 256) {
    // Bulk dumps are not decoded; only their maker is noted.
    if (Available(f) < 4) {
      Skip(length);
      return 0;
    }
    const int maker = f.data[f.position];
    Skip(length);
    TagSystemExclusive(decode, maker);
    return 0;
  }
  uint8_t message[256];
  const uint32_t n = std::min(length, Available(f));
  std::memcpy(message, f.data + f.position, n);
  f.position += n;
  if (n < length) {
    if (n > 0) TagSystemExclusive(decode, message[0]);
    return 0;
  }
  return DecodeSystemExclusive(decode, message, length);
}

PackedEvent MidiFileReader::ReadEvent() {
  MappedFile& f = *source;
  for (;;) {
    const uint32_t delta = ReadVarLen();
    list.currentTime = list.currentTime > UINT32_MAX - delta ? UINT32_MAX : list.currentTime + delta;
    const int status = f.ReadByte();
    if (status < 0 || (status == 0 && f.position >= f.size)) {
      Engine.Message(2, "%s: ReadMidiEvent: %d", FileName(), int(GetLastError()));
      return 0;
    }
    if (status == 0xF0) {
      if (const PackedEvent event = ReadSystemExclusive()) return event;
      continue;
    }
    if (status == 0xF7) {
      Skip(ReadVarLen());
      continue;
    }
    if (status == 0xFF) {
      const int type = f.ReadByte();
      const uint32_t length = ReadVarLen();
      if (type >= 1 && type <= 15) {
        const bool isTitle =
            type == 3 && tracksRead == 0 && list.currentTime == 0 && info->title && info->title[0] == 0;
        AppendMetaText(length, type, isTitle);
        continue;
      }
      // Every meta event occupies exactly its length, so an odd length never throws the
      // rest of the track out of step.
      if (type == 0x21) {
        const int port = (length >= 1 && Available(f) >= 1) ? f.data[f.position] : 0;
        decode.port = port & (kPorts - 1);
        Skip(length);
        continue;
      }
      if (type == 0x2F) {
        Skip(length);
        return kTrackEnd;
      }
      if (type == 0x51 && length >= 3 && Available(f) >= 3) {
        const uint8_t* t = f.data + f.position;
        Skip(length);
        return PackTempo(uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2]);
      }
      Skip(length);
      continue;
    }

    MidiRunningStatus& rs = running[decode.port];
    if (status >= 0x80) {
      rs.kind = uint8_t(status >> 4 & 7);
      rs.channel = uint8_t(decode.port * 16 + (status & 15));
      dataByte = std::max(f.ReadByte(), 0);
    } else {
      dataByte = status;
    }
    if (rs.kind == 7) {
      Engine.Message(2, "未処理: status 0x%02X, channel 0x%02X", 7, rs.channel);
      continue;
    }
    int second = 0;
    if (rs.kind != 4 && rs.kind != 5) second = std::max(f.ReadByte(), 0);
    if (const PackedEvent event = DecodeChannelMessage(decode, rs.kind, rs.channel, dataByte, second))
      return event;
  }
}

void MidiFileReader::AppendMetaText(uint32_t length, int metaType, bool isTitle) {
  MappedFile& f = *source;
  const uint32_t n = std::min(length, Available(f));
  // The report is shown as UTF-8; texts in the file's own code page are converted here.
  const std::string text = DecodeForDisplay({reinterpret_cast<const char*>(f.data + f.position), n});
  Skip(length);

  if (info->text && info->textSize > 0) {
    const MetaLabel& label = kMetaLabels[std::min(metaType, 8)];
    const size_t labelBytes = std::strlen(label.text);
    const size_t padding = size_t(kLabelColumns - label.columns);
    const size_t prefix = labelBytes + padding + 2;
    const size_t used = strnlen(info->text, info->textSize);
    // Prefix, text, CR LF and the NUL must fit with a byte to spare, or the line is dropped.
    if (used + prefix + text.size() + 3 < info->textSize) {
      char* p = info->text + used;
      std::memcpy(p, label.text, labelBytes);
      p += labelBytes;
      std::memset(p, ' ', padding);
      p += padding;
      *p++ = ':';
      *p++ = ' ';
      for (char c : text) *p++ = static_cast<unsigned char>(c) < 32 ? '.' : c;
      *p++ = '\r';
      *p++ = '\n';
      *p = 0;
    }
  }
  if (isTitle && info->title && text.size() < info->titleSize) {
    std::memcpy(info->title, text.data(), text.size());
    info->title[text.size()] = 0;
  }
}

int LoadMidiFile(const char* name, MidiFileInfo* info, int flags) {
  if (!name) {
    Engine.Message(2, "ファイル名がありません");
    return 0;
  }
  MappedFile file;
  // Reading a header for a list is quiet about files that are missing.
  if (!file.OpenOnSearchPath(name, (flags & kReadFlagHeaderOnly) ? 0 : 2)) return 0;
  MidiFileReader reader;
  reader.source = &file;
  const int result = reader.Read(info, flags);
  file.Close();
  return result;
}

VELMO_ENGINE_END
