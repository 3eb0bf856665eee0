// Every kernel set against plain reference loops, value for value.
#include "engine/dsp/mix_kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The portable set comes first, then each entry of the vector list, which ends at a null pointer.
// An empty list leaves the portable set alone to be tested.
std::vector<const MixKernels*> AllSets() {
  std::vector<const MixKernels*> sets{&PortableMixKernels()};
  for (const MixKernels* const* k = VectorMixKernels(); *k; ++k) sets.push_back(*k);
  return sets;
}

// Computes one output from position m, whose low 12 bits pick the phase and whose upper bits pick
// the value. Tap 15 lies on that value, so the window runs from 15 before it to 15 after it.
// Indexes outside the data are clamped, which repeats the first or last value instead of reading
// zeros.
int16_t ReferenceTable(const std::vector<int16_t>& data, const std::vector<int16_t>& table, uint32_t m) {
  const int n = int(data.size());
  const int first = int(m >> 12) - 15;
  uint32_t sum = 0;
  for (int j = 0; j < 31; ++j) {
    int i = first + j;
    i = i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    // Each 16 by 16 bit product fits in an int32_t, but 31 of them may not. Summing as unsigned
    // makes the total wrap modulo 2^32 with defined behaviour, and a kernel has to wrap the same
    // way to match.
    sum += uint32_t(int32_t(table[(m & 0xFFF) * 31 + j]) * data[i]);
  }
  const int32_t s = int32_t(sum);
  // The limits are the 16-bit range before the shift: 32768 << 14 is 1 << 29. Exactly 1 << 29
  // would shift down to 32768, so it saturates, while exactly -(1 << 29) gives -32768 and still
  // fits.
  if (s < -(1 << 29)) return -32768;
  if (s >= (1 << 29)) return 32767;
  return int16_t(s >> 14);
}

// A table of 31-tap phases in the rows the kernels read.
std::vector<int16_t> Rows(const std::vector<int16_t>& table) {
  // The kernels take rows of kTableRowStride entries per phase, while ReferenceTable reads the
  // packed 31 per phase. Both forms come from one table, so a padding mistake shows up as a
  // mismatch too.
  std::vector<int16_t> rows(size_t(kTableRowStride) * kTablePhases);
  PadTableRows(table.data(), rows.data());
  return rows;
}

// Both bounds are inclusive and have to fit in int16_t. Each call advances the caller's generator,
// so adding or reordering calls changes the data of the cases after it.
std::vector<int16_t> RandomValues(std::mt19937& rng, size_t n, int lo = -32768, int hi = 32767) {
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<int16_t> v(n);
  for (auto& x : v) x = int16_t(d(rng));
  return v;
}

TEST(MixKernels, TableInterpolationMatchesReferenceEverywhere) {
  std::mt19937 rng(7);
  // Steps and positions carry 32 fraction bits; the phase is the top 12 of them.
  constexpr int kExtra = 20;
  struct Case {
    const char* what;
    int values;
    int tapRange;  // coefficient magnitude
    int64_t step;
  };
  // A step of 0x1000 << 20 moves one whole value per output, so 0x1234 moves about 1.14 and 0x0E71
  // about 0.90. In the fine step, 0xA5A5A lies below the phase bits: the phase advances by 0x123
  // on some outputs and by 0x124 when the low bits carry.
  const Case cases[] = {
      {"plain table, forward", 600, 2000, int64_t(0x1234) << kExtra},
      {"plain table, backward", 600, 2000, -(int64_t(0x0E71) << kExtra)},
      {"step of exactly one", 300, 2000, int64_t(0x1000) << kExtra},
      {"fine step: the low bits carry into the phase", 600, 2000, (int64_t(0x0123) << kExtra) + 0xA5A5A},
      {"large coefficients saturate", 400, 32767, int64_t(0x0801) << kExtra},
      {"short sample, edges everywhere", 20, 3000, int64_t(0x0333) << kExtra},
      {"one value", 1, 3000, int64_t(0x0100) << kExtra},
  };
  for (const MixKernels* k : AllSets()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k->name) + ": " + c.what);
      // No guard value behind the data: the kernels read nothing past its end.
      std::vector<int16_t> data = RandomValues(rng, size_t(c.values));
      // With coefficients up to 2000 the sum stays below 31 * 2000 * 32768, which fits in 32 bits.
      // At 32767 it can pass both the saturation limits and the 32-bit range.
      const std::vector<int16_t> table = RandomValues(rng, 31 * 4096, -c.tapRange, c.tapRange);
      const std::vector<int16_t> rows = Rows(table);
      // Counts just below, at and just above eight make a kernel that works in blocks handle a
      // lone remainder, a full block and both together.
      for (int count : {1, 7, 8, 9, 31, 157}) {
        // Runs starting before the first value, inside, and into the last values.
        const uint64_t span = uint64_t(std::llabs(c.step)) * uint64_t(count);
        const uint64_t top = uint64_t(c.values) << 32;
        // Forward runs from the last position, top - 1, carry on past the end of the data. There
        // the whole window clamps to the last value, and the output still has to match.
        for (uint64_t start : {uint64_t(0), uint64_t(0x0FFF) << kExtra, top / 2 + 0x777FFFFu,
                               top > span ? top - span : uint64_t(0), top - 1}) {
          // Positions are unsigned, so a backward run must not pass below zero. Starting at span
          // or higher prevents that, as the last output lies only count - 1 steps away. The
          // longest backward run covers about 142 of its 600 values, so there is room.
          if (c.step < 0 && start < span) start = std::min(top - 1, span + 0x123456u);
          std::vector<int16_t> out(static_cast<size_t>(count));
          k->interpolateTable(out.data(), data.data(), c.values, rows.data(), start, c.step, count);
          // Adding a negative step as uint64_t wraps and so subtracts. All 32 fraction bits are
          // accumulated and cut to 12 only for the lookup; cutting them earlier would lose the
          // carries of the fine step.
          uint64_t m = start;
          for (int i = 0; i < count; ++i, m += uint64_t(c.step))
            ASSERT_EQ(out[size_t(i)], ReferenceTable(data, table, uint32_t(m >> kExtra)))
                << "count " << count << " at " << i;
        }
      }
    }
  }
}

TEST(MixKernels, LinearInterpolationMatchesReference) {
  std::mt19937 rng(5);
  constexpr int kExtra = 20;
  // Full-range values: the differences of neighbours take all 17 bits.
  const std::vector<int16_t> data = RandomValues(rng, 2001);
  // interpolateLinear is given no data length, so the test has to keep every position in range.
  // The widest step is five values, and 300 such steps cover 1500, which fits from either start.
  const int64_t steps[] = {int64_t(0x0400) << kExtra, (int64_t(0x1234) << kExtra) + 0x5A5A5,
                           -((int64_t(0x0E71) << kExtra) + 0x12345), int64_t(0x5000) << kExtra};
  for (const MixKernels* k : AllSets()) {
    for (int64_t step : steps) {
      for (int count : {1, 7, 8, 9, 100, 301}) {
        SCOPED_TRACE(std::string(k->name) + " step " + std::to_string(step) + " count " +
                     std::to_string(count));
        // From the start, and ending on the last value (its neighbour is the guard).
        const uint64_t span = uint64_t(std::llabs(step)) * uint64_t(count - 1);
        // Value 1999 at phase 0xFFF is the highest position allowed: it reads value 2000, the last
        // one in the vector, as its neighbour.
        const uint64_t last = (uint64_t(1999) << 32) + 0xFFF00000u;
        for (uint64_t start :
             {step > 0 ? uint64_t(0x7FF00000u) : span + 0x123u, step > 0 ? last - span : last}) {
          std::vector<int16_t> out(static_cast<size_t>(count));
          k->interpolateLinear(out.data(), data.data(), start, step, count);
          uint64_t m = start;
          for (int i = 0; i < count; ++i, m += uint64_t(step)) {
            const int32_t at = int32_t(m >> 32), a = data[size_t(at)];
            const int32_t weight = int32_t(m >> kExtra) & 0xFFF;
            // Halfway from 100 to 200 the weight is 2048, giving 100 + (100 * 2048 >> 12) = 150.
            // The shift rounds down for negative differences: from 0 to -1 with weight 1 the
            // result is -1, where a division would give 0.
            ASSERT_EQ(out[size_t(i)], int16_t(a + (((data[size_t(at) + 1] - a) * weight) >> 12)))
                << "at " << i;
          }
        }
      }
    }
  }
}

// At position 0, taps 0 to 14 clamp to the first value and tap 15 lies on it. The sixteen taps of
// 1024 add up to 1 << 14, which is unity gain, so the output is exactly 300. Treating values
// before the data as zero would leave one tap and give 18.
TEST(MixKernels, TableAtPositionZeroWeighsEarlyTapsOnFirstValue) {
  // Only the first sixteen taps of phase 0 are set: fifteen fall before the data.
  std::vector<int16_t> table(31 * 4096, 0);
  for (int j = 0; j < 16; ++j) table[size_t(j)] = 1024;
  std::vector<int16_t> data = {300, 9999, 9999, 9999};
  const std::vector<int16_t> rows = Rows(table);
  for (const MixKernels* k : AllSets()) {
    int16_t out = 0;
    // The length passed is 3 although the vector holds four values. With a count of 1 the step has
    // no effect on the result.
    k->interpolateTable(&out, data.data(), 3, rows.data(), 0, int64_t(1) << 32, 1);
    EXPECT_EQ(out, 300) << k->name;
  }
}

TEST(MixKernels, VoiceKernelsMatchReferenceForEveryShape) {
  std::mt19937 rng(11);
  const std::vector<int16_t> src = RandomValues(rng, 1100);
  struct Amp {
    int32_t left, right, leftSlope, rightSlope;
  };
  const Amp amps[] = {
      {8192, 3000, 7, -5}, {-70000, 123456, -300, 1000}, {0x7FFFFFF, -0x7FFFFFF, 0x100000, -3}};
  for (const MixKernels* k : AllSets()) {
    for (const Amp& a : amps) {
      for (int n : {0, 1, 3, 7, 8, 9, 15, 16, 17, 1025}) {
        SCOPED_TRACE(std::string(k->name) + " n=" + std::to_string(n));
        // Random starting contents show that the kernels add to the buffer and do not overwrite
        // it. The buffer is longer than the largest n needs, and comparing all of it catches
        // writes past the run.
        std::vector<int32_t> base = [&] {
          std::vector<int32_t> b(2 * 1100 + 2);
          std::uniform_int_distribution<int32_t> d(-1 << 28, 1 << 28);
          for (auto& x : b) x = d(rng);
          return b;
        }();
        auto expectMono = [&](auto kernel, auto amp) {
          std::vector<int32_t> got = base, want = base;
          kernel(got.data());
          for (int i = 0; i < n; ++i) want[size_t(i)] += src[size_t(i)] * amp(i, 0);
          EXPECT_EQ(got, want);
        };
        // The side kernels write every second entry from the pointer they get, so offset 0 selects
        // the left channel and offset 1 the right. A channel whose flag is false must keep its old
        // contents.
        auto expectStereo = [&](auto kernel, int offset, bool left, bool right, auto amp) {
          std::vector<int32_t> got = base, want = base;
          kernel(got.data() + offset);
          for (int i = 0; i < n; ++i) {
            if (left) want[size_t(2 * i + offset)] += src[size_t(i)] * amp(i, 0);
            if (right) want[size_t(2 * i + 1)] += src[size_t(i)] * amp(i, 1);
          }
          EXPECT_EQ(got, want);
        };
        const auto constant = [&](int, int side) { return side ? a.right : a.left; };
        // The amplitude is worked out from the index, not stepped along: 8192 with slope 7 gives
        // 8192 at sample 0 and 8206 at sample 2. The first sample uses the starting amplitude
        // unchanged.
        const auto moving = [&](int i, int side) {
          return side ? int32_t(uint32_t(a.right) + uint32_t(a.rightSlope) * uint32_t(i))
                      : int32_t(uint32_t(a.left) + uint32_t(a.leftSlope) * uint32_t(i));
        };
        expectMono([&](int32_t* d) { k->mixMono(d, src.data(), n, a.left); }, constant);
        expectMono([&](int32_t* d) { k->slopeMono(d, src.data(), n, a.left, a.leftSlope); }, moving);
        // Pan modes: panned (both amplitudes), centre (left amplitude on both), left only, right only.
        expectStereo([&](int32_t* d) { k->mixStereo(d, src.data(), n, a.left, a.right); }, 0, true, true,
                     constant);
        expectStereo([&](int32_t* d) { k->mixStereo(d, src.data(), n, a.left, a.left); }, 0, true, true,
                     [&](int, int) { return a.left; });
        expectStereo([&](int32_t* d) { k->mixSide(d, src.data(), n, a.left); }, 0, true, false, constant);
        expectStereo([&](int32_t* d) { k->mixSide(d, src.data(), n, a.left); }, 1, true, false, constant);
        expectStereo(
            [&](int32_t* d) { k->slopeStereo(d, src.data(), n, a.left, a.leftSlope, a.right, a.rightSlope); },
            0, true, true, moving);
        expectStereo([&](int32_t* d) { k->slopeSide(d, src.data(), n, a.left, a.leftSlope); }, 0, true, false,
                     moving);
        expectStereo([&](int32_t* d) { k->slopeSide(d, src.data(), n, a.left, a.leftSlope); }, 1, true, false,
                     moving);
      }
    }
  }
}

TEST(MixKernels, RampKernelsMatchReference) {
  std::mt19937 rng(13);
  const std::vector<int16_t> src = RandomValues(rng, 1100);
  struct Case {
    const char* what;
    RampLine left, right;
  };
  // Accumulators of either sign (the division truncates toward zero, not down), exact
  // multiples of 65536, lines that cross zero, and the extremes the mixer can hold.
  const Case cases[] = {
      {"cut ramp, constant amplitude", {0, 0, -900 * 65536, -65536 * 3 + 17}, {0, 0, -700 * 65536, -1234}},
      {"rising ramp, moving amplitude", {5000, 7, 300 * 65536 + 12345, 65536 + 3}, {-4000, -5, 200000, 999}},
      {"accumulator crosses zero",
       {1000, 0, 65536 * 4 - 1, 65536 * 5 / 3},
       {1000, 1, -65536 * 2 + 1, -65536}},
      {"exact multiples", {0x7FFFFF, -3, 65536 * 1000, 65536}, {-0x7FFFFF, 3, -65536 * 1000, -65536}},
      {"large values wrap as the plain loop does",
       {0x7FFFFFF, 0x100000, INT32_MAX - 5, -3},
       {-0x7FFFFFF, -0x100000, INT32_MIN + 5, 3}},
  };
  // Adds one channel to out and returns the accumulator as it stands after n samples. The unsigned
  // arithmetic gives wrapping a defined result, which the last case needs: its left accumulator
  // passes INT32_MAX at sample 2.
  auto reference = [&](std::vector<int32_t>& out, int stride, int offset, int n, RampLine line) {
    for (int i = 0; i < n; ++i) {
      const int32_t start = int32_t(uint32_t(line.start) + uint32_t(line.slope) * uint32_t(i));
      const int32_t acc = int32_t(uint32_t(line.accumulator) - uint32_t(line.step) * uint32_t(i));
      // Division truncates toward zero, where a plain arithmetic shift would round down. In the
      // zero-crossing case the left accumulator is -65535 at sample 3: the quotient is 0 and the
      // amplitude stays 1000, while a shift would give -1 and 1001.
      const int32_t amp = int32_t(uint32_t(start) - uint32_t(acc / 65536));
      out[size_t(stride * i + offset)] = int32_t(uint32_t(out[size_t(stride * i + offset)]) +
                                                 uint32_t(int32_t(src[size_t(i)])) * uint32_t(amp));
    }
    return int32_t(uint32_t(line.accumulator) - uint32_t(line.step) * uint32_t(n));
  };
  std::vector<int32_t> base(2 * 1100);
  std::uniform_int_distribution<int32_t> d(-1 << 28, 1 << 28);
  for (auto& x : base) x = d(rng);
  for (const MixKernels* k : AllSets()) {
    for (const Case& c : cases) {
      for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 1025}) {
        SCOPED_TRACE(std::string(k->name) + ": " + c.what + ", n=" + std::to_string(n));
        std::vector<int32_t> got = base, want = base;
        // The kernel advances the accumulator in the line it is given, so it gets a copy and the
        // reference still starts from the original.
        RampLine line = c.left;
        k->rampMono(got.data(), src.data(), n, line);
        // The call to reference also fills want, so it has to run before the buffers are compared.
        // With n = 0 both the accumulator and the buffer must stay as they were.
        EXPECT_EQ(line.accumulator, reference(want, 1, 0, n, c.left));
        EXPECT_EQ(got, want);

        got = want = base;
        RampLine left = c.left, right = c.right;
        k->rampStereo(got.data(), src.data(), n, left, right);
        // Left goes to the even entries and right to the odd ones. Both reference calls add into
        // the same want, which is complete only after the second.
        EXPECT_EQ(left.accumulator, reference(want, 2, 0, n, c.left));
        EXPECT_EQ(right.accumulator, reference(want, 2, 1, n, c.right));
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST(MixKernels, DecimationMatchesThePlainLoopBitForBit) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> tap(-0.3, 0.9);
  std::vector<double> taps(kFirTaps);
  for (double& t : taps) t = tap(rng);
  // Values near full scale, and a few whose sums saturate.
  std::uniform_int_distribution<int32_t> value(-(1 << 28), 1 << 28);
  for (const MixKernels* k : AllSets()) {
    for (int channels : {1, 2}) {
      for (int factor : {2, 4, 8}) {
        for (int frames : {0, 1, 2, 3, 5, 8, 1200}) {
          SCOPED_TRACE(std::string(k->name) + " channels " + std::to_string(channels) + " factor " +
                       std::to_string(factor) + " frames " + std::to_string(frames));
          // The input starts with kFirTaps frames of history, and start points just behind them.
          // The first output reads only that history, so the kernel indexes backwards from the
          // pointer it gets.
          std::vector<int32_t> in(size_t((kFirTaps + factor * frames) * channels));
          for (auto& x : in) x = value(rng);
          if (!in.empty()) in[in.size() / 2] = INT32_MAX, in[in.size() / 3] = INT32_MIN;
          const int32_t* start = in.data() + kFirTaps * channels;
          // The extra entry of 77 at the end must survive, which catches a write past the last
          // output. With no frames it is the only entry.
          std::vector<int32_t> got(size_t(frames * channels) + 1, 77), want = got;
          k->decimateFir(got.data(), start, frames, factor, channels, taps.data());
          for (int j = 0; j < frames; ++j)
            for (int c = 0; c < channels; ++c) {
              double sum = 0;
              // Output j covers the kFirTaps frames that end just before frame factor * j.
              // Floating-point sums depend on the order of addition, so a kernel that adds the
              // taps in another order may round differently and miss the exact match.
              for (int t = 0; t < kFirTaps; ++t)
                sum += taps[size_t(t)] * start[(factor * j - kFirTaps + t) * channels + c];
              // The limits are tested before the conversion because converting an out-of-range
              // double to int32_t is undefined. Within range the conversion drops the fraction, so
              // -2.7 becomes -2.
              want[size_t(j * channels + c)] = sum >= 2147483647.0    ? INT32_MAX
                                               : sum <= -2147483648.0 ? INT32_MIN
                                                                      : int32_t(sum);
            }
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

TEST(MixKernels, ActiveSetIsTheBestAvailableUnlessOneIsNamed) {
  const MixKernels* const* vector = VectorMixKernels();
  // The lookup gives null when the environment variable is unset or names no known set. The
  // expected set is then the first vector entry, or the portable set if the list is empty.
  const MixKernels* named = FindMixKernels(std::getenv("VELMO_MIX_KERNELS"));
  EXPECT_EQ(&ActiveMixKernels(), named ? named : vector[0] ? vector[0] : &PortableMixKernels());
  EXPECT_EQ(FindMixKernels("portable"), &PortableMixKernels());
  EXPECT_EQ(FindMixKernels("no such set"), nullptr);
  // Looking up each set's name has to return that same set, so two sets sharing a name would fail
  // here.
  for (const MixKernels* const* k = VectorMixKernels(); *k; ++k) EXPECT_EQ(FindMixKernels((*k)->name), *k);
}

}  // namespace
