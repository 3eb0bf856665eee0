// A look inside the small-block heap, for tests and debugging: every check takes the
// heap's lock, so it may run while other threads allocate and free.
#pragma once
#include <string>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

struct HeapStatistics {
  int chunks;        // chunks in the ring
  long largeBlocks;  // blocks served straight from the system heap and not yet freed
};

// True when the chunk ring, every chunk's block tiling and free list and all magics are
// as the allocator keeps them; otherwise false with the first fault found in *problem.
bool CheckHeapInvariants(std::string* problem);
HeapStatistics GetHeapStatistics();
// The chunk that serves the small block p, or null when p is a large block.
const void* HeapChunkOf(const void* p);

VELMO_ENGINE_END
