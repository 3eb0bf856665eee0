// The loop dialog's coarse search on a long real sample: the straightforward form (each value
// decoded from the data bytes at every read, the limit checked after every value) against the
// editor's (the values decoded once, compared in blocks of sixteen). Both must choose the same
// pair. Usage: bench_kestrim_loop_search [patch [sample]]; the default is freepats' tubular
// bells, sample 0.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/instruments/patch_format.h"
#include "programs/kestrim/loop_point_search.h"

namespace {

using S = PatchSampleHeader;

struct Pair {
  int64_t start = -1, end = -1, score = INT_MAX;
};

// The coarse stage as first written: every read decodes its value from the bytes.
Pair StraightforwardCoarse(const uint8_t* record, int64_t n, int64_t s0, int64_t e0, bool before) {
  const uint8_t modes = S::modes.Get(record);
  const bool sixteen = modes & PatchSampleModes::Sixteen;
  const uint8_t* data = record + S::kSize;
  auto value = [&](int64_t k) -> int {
    return sixteen ? int16_t(data[2 * k] | (data[2 * k + 1] << 8)) : int8_t(data[k]);
  };
  const int64_t l = std::max<int64_t>(e0 - s0 + 1, 9);
  const int64_t w = before ? std::max<int64_t>(l - 9, 9) : l, reach = before ? l + 16 : 16;
  const int64_t first = s0 > reach && s0 - reach >= 9 ? s0 - reach : 9;
  Pair best;
  for (int64_t e = n - 2; e >= first + w - 1 && best.score != 0; --e)
    for (int64_t s = first; s <= e - w + 1; ++s) {
      const int64_t d = std::min({e - s + 1, int64_t(257), s});
      int64_t sum = 0;
      for (int64_t j = 0; j < d && sum < best.score; ++j)
        sum += std::abs(value(s - d + 1 + j) - value(e - d + 1 + j));
      const int64_t score = d == 257 ? sum : (sum * 257 + d - 1) / d;
      if (score < best.score) {
        best = {s, e, score};
        if (score == 0) break;
      }
    }
  return best;
}

double Seconds(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/usr/share/midi/freepats/Tone_000/014_Tubular_Bells.pat";
  const uint32_t index = argc > 2 ? uint32_t(std::atoi(argv[2])) : 0;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PatchImage image{bytes.data(), uint32_t(bytes.size())};
  const uint8_t* record = image.SampleHeader(index);
  if (!record) {
    std::fprintf(stderr, "%s: no sample %u\n", path.c_str(), index);
    return 1;
  }
  const int c = PatchBytesPerValue(S::modes.Get(record));
  const int64_t n = S::dataBytes.Get(record) / c;
  const int64_t s0 = S::loopStart.Get(record) / c, e0 = S::loopEnd.Get(record) / c;
  std::printf("%s sample %u: %lld values, loop %lld..%lld\n", path.c_str(), index, (long long)n,
              (long long)s0, (long long)e0);
  // The sample as it is (its quiet tail gives a perfect pair at once), and its first values
  // only, cut where it still sounds, with the loop moved back by as many values.
  const int64_t cuts[] = {0, 20000, 100000};
  for (const int64_t back : cuts) {
    if (s0 - back < 9) continue;
    const LoopSearchValues values(record + S::kSize, uint64_t(n - back) * c, S::modes.Get(record));
    for (const bool before : {true, false}) {
      Pair old;
      const double tOld =
          Seconds([&] { old = StraightforwardCoarse(record, n - back, s0 - back, e0 - back, before); });
      LoopSearchPoints p{double((s0 - back) * c), double((e0 - back) * c), 0, 0};
      const double tNew = Seconds([&] {
        LoopPointSearch(values, c, before ? LoopSearchKind::FromBefore : LoopSearchKind::FromStart, p);
      });
      std::printf("cut %6lld values, %-11s straightforward %8.3f s (pair %lld..%lld, %lld)  editor %8.3f s\n",
                  (long long)back, before ? "from before" : "from start", tOld, (long long)old.start,
                  (long long)old.end, (long long)old.score, tNew);
    }
  }
  // The worst kind of case: a loop near the start of a long stretch of sound, so that nearly
  // every pair of points is a candidate.
  for (const int64_t length : {int64_t(10000), int64_t(30000)}) {
    const int64_t from = n / 2, start = from + 1000, end = start + (e0 - s0);
    const uint8_t* data = record + S::kSize + from * c;
    const LoopSearchValues values(data, uint64_t(length) * c, S::modes.Get(record));
    std::vector<uint8_t> part(S::kSize + size_t(length) * c);
    std::copy(record, record + S::kSize, part.begin());
    std::copy(data, data + length * c, part.begin() + S::kSize);
    for (const bool before : {true, false}) {
      Pair old;
      const double tOld = Seconds(
          [&] { old = StraightforwardCoarse(part.data(), length, 1000, 1000 + end - start, before); });
      LoopSearchPoints p{1000.0 * c, double((1000 + end - start) * c), 0, 0};
      const double tNew = Seconds([&] {
        LoopPointSearch(values, c, before ? LoopSearchKind::FromBefore : LoopSearchKind::FromStart, p);
      });
      std::printf(
          "%lld values from the middle, loop at 1000, %-11s straightforward %8.3f s (pair %lld..%lld)  "
          "editor %8.3f s\n",
          (long long)length, before ? "from before" : "from start", tOld, (long long)old.start,
          (long long)old.end, tNew);
    }
  }
  return 0;
}
