// Growable lists of heap copies of strings, and the play list built on them.
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/runtime/runtime.h"

VELMO_ENGINE_BEGIN

namespace {

constexpr int kGrowth = 256;

char* CopyOf(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemAlloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

char** StringList::InitSlots(int n) {
  Clear();
  if (n <= 0) return nullptr;
  auto** slots = static_cast<char**>(MemCalloc(size_t(n), sizeof(char*)));
  if (!slots) return nullptr;
  items = slots;
  count = capacity = n;
  return slots;
}

const char* StringList::SetAt(int index, const char* text) {
  if (index < 0 || index >= count || !text) return nullptr;
  // The slot's previous string stays with whoever holds it: callers fill empty slots.
  char* copy = CopyOf(text);
  if (copy) items[index] = copy;
  return copy;
}

void StringList::Add(const char* text) {
  if (!text) return;
  if (count == capacity) {
    // Doubling, so a long list costs a few copies rather than one per 256 names.
    const int more = capacity < kGrowth ? kGrowth : capacity;
    if (capacity > INT32_MAX - more) return;
    auto** grown = static_cast<char**>(MemCalloc(size_t(capacity) + size_t(more), sizeof(char*)));
    if (!grown) return;
    if (items) {
      std::memcpy(grown, items, sizeof(char*) * size_t(count));
      MemFree(items);
    }
    items = grown;
    capacity += more;
  }
  char* copy = CopyOf(text);
  items[count] = copy;
  if (copy) ++count;
}

void StringList::Assign(const StringList& other) {
  if (&other == this) return;
  if (!InitSlots(other.count)) return;
  for (int i = 0; i < other.count; ++i)
    if (other.items[i]) SetAt(i, other.items[i]);
}

void StringList::Clear() {
  for (int i = count - 1; i >= 0; --i) MemFree(items[i]);
  MemFree(items);
  items = nullptr;
  count = capacity = 0;
}

char** PlayList::Reset(int n) {
  Clear();
  if (n <= 0) return nullptr;
  char** slots = list.InitSlots(n);
  if (!slots) return nullptr;
  // One block: the two counts and a played flag per entry.
  shuffle = static_cast<ShuffleTable*>(MemCalloc(size_t(n) + 8, 1));
  if (shuffle) {
    shuffle->count = n;
    shuffle->remaining = 0;
  }
  return slots;
}

void PlayList::Clear() {
  current = 0;
  MemFree(shuffle);
  shuffle = nullptr;
  list.Clear();
}

VELMO_ENGINE_END
