// The editor's analyser on the render thread: CFft::Transform at 8192 stereo positions and
// CSpectrumMode's analysis of a 4800-frame block at N = 8192, with the allocations made per
// block counted. Each mean time is printed next to its bound; exits 1 when one is exceeded
// or a block allocated.
//   bench_kestrim_spectrum
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/core/synth_engine.h"
#include "programs/kestrim/CSpectrumMode.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

template <typename F>
double MeanMicroseconds(int rounds, F work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work(i);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

int main() {
  bool failed = false;
  CFft fft;
  fft.Setup(8192);
  for (int i = 0; i < 8192; ++i) fft.Input()[i] = {std::sin(i * 0.01), 0, std::cos(i * 0.013), 0};
  const double transform = MeanMicroseconds(200, [&](int) { fft.Transform(); });
  std::printf("CFft::Transform, 8192 stereo: %.1f us (bound 300 us)\n", transform);
  failed |= transform > 300;

  // The analysis alone: the device's part of Write is the wave-out mode's, measured elsewhere.
  setenv("VELMO_NULL_WAVE", "1", 1);
  PlayParams p{};
  p.PlayRate = 96000;
  p.Encoding = 3;
  p.ChannelShift = 1;
  p.FragmentNumber = 4;
  p.FragmentSamples = 4800;
  p.FragmentsPerSecond = 20;
  CSpectrumMode mode;
  if (mode.Open(&p) != 0 || mode.Size() != 8192) {
    std::printf("the analyser did not open at N = 8192\n");
    return 1;
  }
  std::vector<int32_t> block(2 * 4800);
  for (int i = 0; i < 4800; ++i)
    block[2 * i] = block[2 * i + 1] = int32_t((1 << 26) * std::sin(i * 0.0288 + 0.5));
  const long before = allocations.load();
  const int rounds = 400;
  const double write = MeanMicroseconds(rounds, [&](int) { mode.Analyse(block.data(), 4800); });
  const long made = allocations.load() - before;
  mode.Close();
  std::printf(
      "CSpectrumMode analysis, 4800 frames at N = 8192: %.1f us (bound 1000 us), %ld allocations in %d "
      "blocks\n",
      write, made, rounds);
  failed |= write > 1000 || made != 0;
  return failed ? 1 : 0;
}
