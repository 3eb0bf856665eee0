// The engine's runtime base: the private small-block heap, thread start and bounded wait,
// growable string lists, the play list with its shuffle table, the buffered text file and
// the code-page-aware character search. The heap is safe from every thread; the lists
// and the text file belong to one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/relaxed.h"
#include "platform/base/base.h"
#include "platform/kernel/threads.h"

VELMO_ENGINE_BEGIN

// ---- heap --------------------------------------------------------------------------
void* MemAlloc(size_t size);
void* MemCalloc(size_t count, size_t size);
void MemFree(void* p);
// MemAlloc with level-1 messages for a suspicious or failed request.
void* MemAllocReported(size_t size);

// ---- threads -----------------------------------------------------------------------
// Starts routine(argument) at the given priority with the truncating rounding mode set.
ThreadHandle StartThread(ThreadRoutine routine, void* argument, int priority);
// Waits for the thread's end, at most timeout ms (-1: without limit).
void WaitThreadExit(ThreadHandle thread, int timeout);

// ---- string lists ------------------------------------------------------------------
struct StringList {
  char** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  char** InitSlots(int n);
  const char* SetAt(int index, const char* text);
  void Add(const char* text);
  void Assign(const StringList& other);
  void Clear();
  // Play-list writer: the header (or none), then one entry a line; the entry count, or
  // -1 when the file cannot be created or not every byte of it reached the file.
  int SaveToFile(const char* path, const char* header = nullptr) const;
};

struct ShuffleTable {
  int32_t count;
  int32_t remaining;
  uint8_t played[1];  // count flags
};

struct PlayList {
  StringList list;
  ShuffleTable* shuffle = nullptr;
  // Moved by the player thread during a walk, followed by the interface's title timer.
  Relaxed<int32_t> current = 0;

  char** Reset(int n);
  void Clear();
};

// ---- text files --------------------------------------------------------------------
constexpr int kTextRead = 0, kTextWrite = 1, kTextReadWrite = 2;
constexpr int kTextCreate = 0x1000, kTextOpenAlways = 0x2000;

struct TextFile {
  int fd = -1;
  char path[4096] = {};
  uint8_t buffer[256] = {};
  uint8_t* end = nullptr;
  int32_t left = 0;
  bool lineTooLong = false;  // the last ReadLine met a line longer than its buffer
  bool writeFailed = false;  // a Write since Open wrote less than it was given

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  int Open(const char* path, int flags);
  int Read(void* out, int n);
  // Opens only regular files: a FIFO, device or folder is an open error
  // (ERROR_ACCESS_DENIED) and never blocks.
  // Reads one line into out (at most size-1 bytes kept, always NUL-ended). 1 when a line
  // end was met, 0 when the file ended first. A longer line is read to its end and
  // refused whole: out is left empty and lineTooLong set, so no tail of it is ever taken
  // for a line of its own.
  int ReadLine(char* out, size_t size);
  int Write(const void* data, int n);
  int WriteText(const char* text);  // LF written as CR LF
  // false when the system reports an error closing an open file (its data may be lost).
  bool Close();
  const char* GetPath() const { return path; }
  ~TextFile() { Close(); }
};

// Last occurrence of a single-byte character, or of a double-byte one given as
// lead*256+trail, walking the text by characters of the active code page.
const char* FindLastMbcsChar(const char* text, unsigned int character);

VELMO_ENGINE_END
