// The engine's small-block heap. Strings, search-path nodes and event-list pieces are
// small and many; they are cut from 4088-byte chunks kept in a ring ordered by each
// chunk's largest free block, so an allocation looks at the head chunk only. Requests
// above 1016 bytes go to the system heap behind a header of their own.
//
// The heap state is constant-initialised and never destroyed: static initialisers of
// other files may allocate before this file's own initialisers have run, and static
// destructors may free after them.
#include <fenv.h>
#include <pthread.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/runtime/runtime.h"
#include "heap_internal.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr uint16_t kMagic = 0x5348;
// Written by MemAlloc in front of a large block, where a small block keeps its magic.
constexpr uint16_t kLargeMagic = 0x4C42;
constexpr int kAreaBytes = 4064;
constexpr size_t kSmallLimit = 1016;
constexpr size_t kHeaderBytes = 8;
// Sizes are kept to multiples of 8 so that every block stays aligned for pointers and
// doubles.
constexpr size_t kGranule = 8;

struct Chunk {
  Chunk* prev;
  Chunk* next;
  int16_t firstFree;  // offset from the first block position, -1 = none
  uint16_t magic;
};

struct Block {
  uint16_t offset;   // from the chunk's start
  int16_t size;      // header included
  int16_t nextFree;  // -1 = in use, or the last free block
  uint16_t magic;
};
static_assert(sizeof(Block) == kHeaderBytes);

struct LargeHeader {
  uint64_t size;
  uint16_t reserved[3];
  uint16_t magic;  // at the same place as a small block's magic
};
static_assert(sizeof(LargeHeader) == 16 && offsetof(LargeHeader, magic) == 14);

constexpr size_t kChunkHeader = (sizeof(Chunk) + kGranule - 1) & ~(kGranule - 1);
constexpr size_t kChunkBytes = kChunkHeader + kAreaBytes;
static_assert(sizeof(void*) != 8 || kChunkBytes == 4088);

struct HeapState {
  pthread_mutex_t lock;
  Chunk* head;
};
constinit HeapState heap{PTHREAD_MUTEX_INITIALIZER, nullptr};
constinit std::atomic<long> largeBlocks{0};

struct Locked {
  Locked() { pthread_mutex_lock(&heap.lock); }
  ~Locked() { pthread_mutex_unlock(&heap.lock); }
};

char* Area(Chunk* c) { return reinterpret_cast<char*>(c) + kChunkHeader; }
Block* BlockAt(Chunk* c, int off) { return reinterpret_cast<Block*>(Area(c) + off); }
int16_t OffsetOf(Chunk* c, const Block* b) { return int16_t(reinterpret_cast<const char*>(b) - Area(c)); }
Chunk* ChunkOf(Block* b) { return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(b) - b->offset); }
char* EndOf(Block* b) { return reinterpret_cast<char*>(b) + b->size; }
// The ring's sort key: a chunk without free blocks sorts lowest.
int Largest(Chunk* c) { return c->firstFree < 0 ? 0 : BlockAt(c, c->firstFree)->size; }

void InsertFree(Chunk* c, Block* b) {
  int16_t* link = &c->firstFree;
  while (*link >= 0 && BlockAt(c, *link)->size > b->size) link = &BlockAt(c, *link)->nextFree;
  b->nextFree = *link;
  *link = OffsetOf(c, b);
}

void RingInsertAfter(Chunk* at, Chunk* c) {
  c->prev = at;
  c->next = at->next;
  at->next->prev = c;
  at->next = c;
}

// Only with more than one chunk in the ring.
void RingRemove(Chunk* c) {
  if (heap.head == c) heap.head = c->prev;
  c->prev->next = c->next;
  c->next->prev = c->prev;
}

// Puts b (if any) into c's free list and moves c to its place in the ring.
void Relink(Chunk* c, Block* b) {
  if (b) InsertFree(c, b);
  if (c->next == c) return;
  const int key = Largest(c);
  const bool afterPrev = c->prev == heap.head || Largest(c->prev) <= key;
  const bool beforeNext = c == heap.head || key <= Largest(c->next);
  if (afterPrev && beforeNext) return;

  Chunk* oldPrev = c->prev;
  RingRemove(c);
  Chunk* head = heap.head;
  if (key == 0) {
    RingInsertAfter(head, c);
    return;
  }
  if (key >= Largest(head)) {
    RingInsertAfter(head, c);
    heap.head = c;
    return;
  }
  // Towards smaller chunks, starting near the old place when that is closer.
  for (Chunk* x = key < Largest(oldPrev) ? oldPrev : head;; x = x->prev) {
    if (Largest(x) <= key) {
      RingInsertAfter(x, c);
      return;
    }
    if (x->prev == head) {
      RingInsertAfter(head, c);
      return;
    }
  }
}

void* AllocLarge(size_t size, bool zeroed) {
  if (size > SIZE_MAX - sizeof(LargeHeader)) return nullptr;
  const size_t total = size + sizeof(LargeHeader);
  auto* h = static_cast<LargeHeader*>(zeroed ? std::calloc(1, total) : std::malloc(total));
  if (!h) return nullptr;
  h->size = size;
  h->magic = kLargeMagic;
  largeBlocks.fetch_add(1, std::memory_order_relaxed);
  return h + 1;
}

// A pointer MemAlloc handed out for a small block: header and chunk agree.
bool IsSmallBlock(Block* b) {
  if (b->magic != kMagic || b->nextFree != -1) return false;
  const size_t off = b->offset;
  if (off < kChunkHeader || off >= kChunkBytes || (off - kChunkHeader) % kGranule != 0) return false;
  if (b->size < int(kHeaderBytes) || off + size_t(b->size) > kChunkBytes) return false;
  return ChunkOf(b)->magic == kMagic;
}

// Start-up of every program that carries the engine: the truncating rounding mode, set
// ahead of every ordinary static initialiser so that none of them computes under another
// mode depending on link order.
struct RuntimeStartup {
  int savedRounding;
  RuntimeStartup() : savedRounding(fegetround()) { SetFpuChopRounding(); }
  ~RuntimeStartup() { fesetround(savedRounding); }
};
__attribute__((init_priority(101))) RuntimeStartup runtimeStartup;

}  // namespace

void* MemAlloc(size_t size) {
  if (size > kSmallLimit) return AllocLarge(size, false);
  const size_t rounded = size == 0 ? kGranule : (size + kGranule - 1) & ~(kGranule - 1);
  const int need = int(rounded);

  Locked locked;
  Chunk* c = heap.head;
  if (!c || c->firstFree < 0 || BlockAt(c, c->firstFree)->size - int(kHeaderBytes) < need) {
    c = static_cast<Chunk*>(std::malloc(kChunkBytes));
    if (!c) return nullptr;
    c->magic = kMagic;
    c->firstFree = 0;
    Block* whole = BlockAt(c, 0);
    whole->offset = uint16_t(kChunkHeader);
    whole->size = kAreaBytes;
    whole->nextFree = -1;
    whole->magic = kMagic;
    if (heap.head)
      RingInsertAfter(heap.head, c);
    else
      c->prev = c->next = c;
    heap.head = c;
  }

  Block* b = BlockAt(c, c->firstFree);
  c->firstFree = b->nextFree;
  Block* rest = nullptr;
  if (b->size > need + 16) {
    rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + need + kHeaderBytes);
    rest->offset = uint16_t(b->offset + need + kHeaderBytes);
    rest->size = int16_t(b->size - need - int(kHeaderBytes));
    rest->magic = kMagic;
    b->size = int16_t(need + kHeaderBytes);
  }
  b->nextFree = -1;
  Relink(c, rest);
  return b + 1;
}

void* MemCalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  const size_t total = count * size;
  if (total > kSmallLimit) return AllocLarge(total, true);
  void* p = MemAlloc(total);
  if (p) std::memset(p, 0, total);
  return p;
}

void MemFree(void* p) {
  if (!p) return;
  const uint16_t magic = reinterpret_cast<const uint16_t*>(p)[-1];
  if (magic == kLargeMagic) {
    LargeHeader* h = static_cast<LargeHeader*>(p) - 1;
    h->magic = 0;
    largeBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(h);
    return;
  }
  Block* b = static_cast<Block*>(p) - 1;
  if (!IsSmallBlock(b)) {
    assert(!"MemFree of memory MemAlloc did not hand out");
    return;
  }

  Locked locked;
  Chunk* c = ChunkOf(b);
  // Both neighbours may be free: the walk goes on to the end of the list.
  int16_t* link = &c->firstFree;
  while (*link >= 0) {
    Block* f = BlockAt(c, *link);
    if (f == b) {
      assert(!"MemFree of a block that is already free");
      return;
    }
    if (EndOf(f) == reinterpret_cast<char*>(b)) {
      *link = f->nextFree;
      f->size = int16_t(f->size + b->size);
      b->magic = 0;
      b = f;
    } else if (EndOf(b) == reinterpret_cast<char*>(f)) {
      *link = f->nextFree;
      b->size = int16_t(b->size + f->size);
      f->magic = 0;
    } else {
      link = &f->nextFree;
    }
  }

  if (b->size == kAreaBytes) {
    if (c->next == c)
      heap.head = nullptr;
    else
      RingRemove(c);
    c->magic = 0;
    std::free(c);
    return;
  }
  Relink(c, b);
}

void* MemAllocReported(size_t size) {
  if (size > 0x200000) Engine.Message(1, "%zu bytes のメモリ獲得はバグだと考えられます", size);
  void* p = MemAlloc(size);
  if (!p) Engine.Message(1, "%zu bytes メモリ獲得は出来ませんでした", size);
  return p;
}

// ---- inspection ----------------------------------------------------------------------

namespace {

bool Fail(std::string* problem, std::string why) {
  if (problem) *problem = std::move(why);
  return false;
}

bool CheckChunk(Chunk* c, std::string* problem) {
  if (c->magic != kMagic) return Fail(problem, "chunk magic");
  bool isStart[kAreaBytes / kGranule] = {};
  bool isFree[kAreaBytes / kGranule] = {};
  int off = 0;
  while (off < kAreaBytes) {
    Block* b = BlockAt(c, off);
    if (b->magic != kMagic) return Fail(problem, "block magic at " + std::to_string(off));
    if (b->offset != kChunkHeader + size_t(off))
      return Fail(problem, "block offset at " + std::to_string(off));
    if (b->size < int(kHeaderBytes) || b->size % int(kGranule) != 0 || off + b->size > kAreaBytes)
      return Fail(problem, "block size at " + std::to_string(off));
    isStart[off / kGranule] = true;
    off += b->size;
  }

  int previousSize = kAreaBytes + 1;
  int freeBlocks = 0;
  for (int16_t f = c->firstFree; f >= 0; f = BlockAt(c, f)->nextFree) {
    if (f % int(kGranule) != 0 || f >= kAreaBytes || !isStart[f / kGranule])
      return Fail(problem, "free link to no block");
    if (isFree[f / kGranule]) return Fail(problem, "free list loops");
    isFree[f / kGranule] = true;
    const int size = BlockAt(c, f)->size;
    if (size > previousSize) return Fail(problem, "free list not largest first");
    previousSize = size;
    ++freeBlocks;
  }
  if (freeBlocks == 1 && BlockAt(c, c->firstFree)->size == kAreaBytes)
    return Fail(problem, "empty chunk kept");
  for (off = 0; off < kAreaBytes; off += BlockAt(c, off)->size) {
    Block* b = BlockAt(c, off);
    const bool free = isFree[off / kGranule];
    if (!free && b->nextFree != -1) return Fail(problem, "block in use with a free link");
    const int next = off + b->size;
    if (free && next < kAreaBytes && isFree[next / kGranule])
      return Fail(problem, "neighbouring free blocks");
  }
  return true;
}

}  // namespace

bool CheckHeapInvariants(std::string* problem) {
  Locked locked;
  Chunk* head = heap.head;
  if (!head) return true;
  // Around the ring from the smallest (after the head) to the head, the largest.
  int previous = -1;
  long n = 0;
  Chunk* c = head;
  do {
    c = c->next;
    if (c->prev->next != c || c->next->prev != c) return Fail(problem, "ring links");
    if (!CheckChunk(c, problem)) return false;
    if (Largest(c) < previous) return Fail(problem, "ring out of order");
    previous = Largest(c);
    if (++n > 10000000) return Fail(problem, "ring does not close");
  } while (c != head);
  return true;
}

HeapStatistics GetHeapStatistics() {
  HeapStatistics s{0, largeBlocks.load(std::memory_order_relaxed)};
  Locked locked;
  if (Chunk* head = heap.head) {
    Chunk* c = head;
    do {
      ++s.chunks;
      c = c->next;
    } while (c != head);
  }
  return s;
}

const void* HeapChunkOf(const void* p) {
  if (!p || reinterpret_cast<const uint16_t*>(p)[-1] == kLargeMagic) return nullptr;
  return ChunkOf(const_cast<Block*>(static_cast<const Block*>(p) - 1));
}

VELMO_ENGINE_END
