/*
 * Exercises the small block heap from outside: chunks come and go with their blocks, large blocks
 * are told from small ones, zeroing and size overflow are handled, and alignment holds. The tests
 * watch the heap through its statistics, HeapChunkOf and CheckHeapInvariants. The heap is shared
 * by the whole process, so counts are compared with those taken at the start of a test, not with
 * zero. One test has four threads exchange blocks while a fifth checks the invariants, and the
 * last covers the messages of the reporting allocator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/runtime/runtime.h"
#include "engine/tests/helpers/capture_sink.h"
#include "heap_internal.h"

// The failure test asks for more memory than exists; the sanitizers' allocators are to
// answer with null as the system heap does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

void ExpectHeapSound() {
  std::string problem;
  EXPECT_TRUE(CheckHeapInvariants(&problem)) << problem;
}

TEST(SmallBlockHeap, ChunkGoesBackWhenItsLastBlockIsFreed) {
  // Starts sorted, as next_permutation needs to reach all six orders of freeing.
  std::array<int, 3> order{0, 1, 2};
  do {
    // Fill until a fresh chunk is started; the three blocks that follow share it.
    std::vector<void*> fillers;
    void* blocks[3] = {};
    // The first allocation that raises the chunk count opened a fresh chunk. Those before it went
    // into existing chunks and stay allocated as fillers, so the next two blocks cannot land
    // there.
    for (int i = 0; i < 100 && !blocks[0]; ++i) {
      const int before = GetHeapStatistics().chunks;
      void* p = MemAlloc(1016);
      ASSERT_NE(p, nullptr);
      if (GetHeapStatistics().chunks > before)
        blocks[0] = p;
      else
        fillers.push_back(p);
    }
    ASSERT_NE(blocks[0], nullptr);
    blocks[1] = MemAlloc(1016);
    blocks[2] = MemAlloc(1016);
    ASSERT_EQ(HeapChunkOf(blocks[0]), HeapChunkOf(blocks[1]));
    ASSERT_EQ(HeapChunkOf(blocks[0]), HeapChunkOf(blocks[2]));
    const int withChunk = GetHeapStatistics().chunks;

    for (int k = 0; k < 3; ++k) {
      MemFree(blocks[order[k]]);
      ExpectHeapSound();
      // The chunk must survive the first two frees and go with the third, whichever block comes
      // last.
      EXPECT_EQ(GetHeapStatistics().chunks, k < 2 ? withChunk : withChunk - 1) << "after freeing " << k + 1;
    }
    for (void* p : fillers) MemFree(p);
    ExpectHeapSound();
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SmallBlockHeap, SmallAndLargeBlocksAreToldApartByTheirHeaders) {
  const HeapStatistics start = GetHeapStatistics();
  char* small = static_cast<char*>(MemAlloc(1016));
  // 1016 bytes is the largest small block; one byte more gets a large block outside the chunks.
  char* large = static_cast<char*>(MemAlloc(1017));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_NE(HeapChunkOf(small), nullptr);
  EXPECT_EQ(HeapChunkOf(large), nullptr);
  EXPECT_EQ(GetHeapStatistics().largeBlocks, start.largeBlocks + 1);

  // The whole requested size is usable, and the caller's bytes never confuse MemFree:
  // fill both with patterns that look like block headers.
  const uint8_t fake[8] = {0x18, 0x00, 0x10, 0x00, 0xFF, 0xFF, 0x48, 0x53};
  // 1016 is 127 * 8, so the pattern covers the small block to its last byte, right up to whatever
  // follows it.
  for (size_t i = 0; i + 8 <= 1016; i += 8) std::memcpy(small + i, fake, 8);
  for (size_t i = 0; i + 8 <= 1017; i += 8) std::memcpy(large + i, fake, 8);
  MemFree(large);
  EXPECT_EQ(GetHeapStatistics().largeBlocks, start.largeBlocks);
  MemFree(small);
  EXPECT_EQ(GetHeapStatistics().chunks, start.chunks);
  ExpectHeapSound();
  MemFree(nullptr);
}

TEST(SmallBlockHeap, CallocZeroesAndRefusesOverflowingCounts) {
  const HeapStatistics start = GetHeapStatistics();
  for (size_t bytes : {size_t(8), size_t(1016), size_t(1017), size_t(70000)}) {
    // Dirty memory first, so zeroing is seen.
    void* dirty = MemAlloc(bytes);
    std::memset(dirty, 0xA5, bytes);
    MemFree(dirty);
    // The division rounds down: 1017 asks for 127 * 8 = 1016 bytes, and the check below multiplies
    // back to stay inside the block.
    auto* p = static_cast<unsigned char*>(MemCalloc(bytes / 8, 8));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + bytes / 8 * 8, [](unsigned char c) { return c == 0; })) << bytes;
    MemFree(p);
  }
  // On a 64-bit system this product is 2^64, which wraps to 0, and so does the next one. SIZE_MAX
  // times itself wraps to 1. An unchecked multiplication would return a tiny block instead of
  // null.
  EXPECT_EQ(MemCalloc(SIZE_MAX / 2 + 1, 2), nullptr);
  EXPECT_EQ(MemCalloc(size_t(1) << 33, size_t(1) << 33), nullptr);
  EXPECT_EQ(MemCalloc(SIZE_MAX, SIZE_MAX), nullptr);
  const HeapStatistics end = GetHeapStatistics();
  EXPECT_EQ(end.chunks, start.chunks);
  EXPECT_EQ(end.largeBlocks, start.largeBlocks);
}

TEST(SmallBlockHeap, BlocksAreAlignedForPointersAndDoubles) {
  std::vector<void*> blocks;
  // Sizes run from 0 to 1092 and so cross from small to large blocks. Size 0 must also give a
  // usable pointer. All blocks are held at once so that different positions are seen.
  for (size_t size = 0; size < 1100; size += 13) blocks.push_back(MemAlloc(size));
  for (void* p : blocks) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  }
  for (void* p : blocks) MemFree(p);
  ExpectHeapSound();
}

// Many threads allocate, write, check and free at random, also blocks that another thread
// allocated; the ring, the free lists and the magics must hold throughout.
TEST(SmallBlockHeap, InvariantsHoldUnderThreads) {
  const HeapStatistics start = GetHeapStatistics();
  constexpr int kThreads = 4, kSteps = 20000;
  std::mutex exchangeLock;
  std::vector<std::pair<unsigned char*, size_t>> exchange;
  std::atomic<bool> stop{false};
  std::atomic<int> corrupt{0};

  // The pattern depends on the address as well as the index, so bytes written by the owner of
  // another block are likely to show. The shift drops the low three address bits, which are zero
  // in aligned blocks.
  auto fill = [](unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      p[i] = static_cast<unsigned char>((reinterpret_cast<uintptr_t>(p) >> 3) + i);
  };
  auto intact = [](const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != static_cast<unsigned char>((reinterpret_cast<uintptr_t>(p) >> 3) + i)) return false;
    return true;
  };

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      // Each thread has a fixed seed, so its random numbers repeat from run to run while the
      // interleaving does not.
      std::mt19937 rng(1234u + unsigned(t));
      std::vector<std::pair<unsigned char*, size_t>> mine;
      for (int step = 0; step < kSteps; ++step) {
        const unsigned r = rng() % 100;
        if (r < 50 || mine.empty()) {
          // About one block in 16 is large, from 1017 to 4016 bytes; the rest are 0 to 1016.
          const size_t n = rng() % 16 == 0 ? 1017 + rng() % 3000 : rng() % 1017;
          auto* p = static_cast<unsigned char*>(rng() % 4 ? MemAlloc(n) : MemCalloc(1, n));
          if (!p) continue;
          fill(p, n);
          mine.push_back({p, n});
        } else {
          std::pair<unsigned char*, size_t> victim;
          const size_t i = rng() % mine.size();
          victim = mine[i];
          mine[i] = mine.back();
          mine.pop_back();
          // With blocks in hand, r from 50 to 64 passes one on and r from 65 frees one here; 99
          // also frees one from the exchange.
          if (r < 65) {
            std::lock_guard<std::mutex> lk(exchangeLock);
            exchange.push_back(victim);  // someone else frees it
            continue;
          }
          if (!intact(victim.first, victim.second)) ++corrupt;
          MemFree(victim.first);
        }
        if (r == 99) {
          std::pair<unsigned char*, size_t> foreign{nullptr, 0};
          {
            // The lock covers only the removal. Checking and freeing happen outside it, so that
            // frees from several threads can really overlap.
            std::lock_guard<std::mutex> lk(exchangeLock);
            if (!exchange.empty()) {
              foreign = exchange.back();
              exchange.pop_back();
            }
          }
          if (foreign.first) {
            if (!intact(foreign.first, foreign.second)) ++corrupt;
            MemFree(foreign.first);
          }
        }
      }
      for (auto& b : mine) {
        if (!intact(b.first, b.second)) ++corrupt;
        MemFree(b.first);
      }
    });

  // Checks the invariants while the workers are busy, so they must hold at any moment and not only
  // at rest.
  std::thread checker([&] {
    while (!stop) {
      std::string problem;
      if (!CheckHeapInvariants(&problem)) {
        ADD_FAILURE() << problem;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (auto& w : workers) w.join();
  // The checker runs until the workers are done and is joined before the remaining blocks are
  // freed; from there on the exchange needs no lock.
  stop = true;
  checker.join();
  for (auto& b : exchange) {
    if (!intact(b.first, b.second)) ++corrupt;
    MemFree(b.first);
  }
  EXPECT_EQ(corrupt, 0);
  ExpectHeapSound();
  const HeapStatistics end = GetHeapStatistics();
  // Equal counts show that no chunk stayed behind, even for blocks freed by a thread that did not
  // allocate them.
  EXPECT_EQ(end.chunks, start.chunks);
  EXPECT_EQ(end.largeBlocks, start.largeBlocks);
}

TEST(SmallBlockHeap, ReportedAllocationTellsAboutOddRequests) {
  ScopedCaptureSink capture;
  const int savedLevel = Engine.MessageLevel;
  Engine.MessageLevel = 1;

  // The size is reported as suspicious, but the memory is still handed out.
  void* big = MemAllocReported(3000000);
  EXPECT_NE(big, nullptr);
  MemFree(big);
  ASSERT_EQ(capture.sink.BoxTexts(),
            std::vector<std::string>{"3000000 bytes のメモリ獲得はバグだと考えられます"});

  capture.sink.Clear();
  void* small = MemAllocReported(100);
  EXPECT_NE(small, nullptr);
  MemFree(small);
  EXPECT_TRUE(capture.sink.Boxes().empty());

  const size_t impossible = SIZE_MAX / 4;
  EXPECT_EQ(MemAllocReported(impossible), nullptr);
  const std::string n = std::to_string(impossible);
  // The remark on the size comes first, then the failure itself.
  EXPECT_EQ(capture.sink.BoxTexts(),
            (std::vector<std::string>{n + " bytes のメモリ獲得はバグだと考えられます",
                                      n + " bytes メモリ獲得は出来ませんでした"}));
  Engine.MessageLevel = savedLevel;
}

}  // namespace
