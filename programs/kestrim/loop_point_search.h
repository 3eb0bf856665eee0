// The search for a seamless loop in one sample: a pair of points where the values leading up
// to the loop end resemble those leading up to the loop start, found at whole values, then at
// sixteenths of a value, then by shifting both points together. Window-free and pure: any
// thread, one search per call on values the caller keeps alive; it reads nothing before the
// first value and nothing past the value the seam sees beyond the last.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

// A sample's values as signed integers (differences are all that count, so the unsigned and
// the signed reading give the same results), followed by the value the seam sees past the
// last one: the line through the last two values carried one value on, as the loop junction
// figure takes it.
class LoopSearchValues {
 public:
  LoopSearchValues() = default;
  // `bytes` is what the data holds (the caller bounds it by the image); 16-bit values by
  // `Sixteen` in modes, unsigned by `Unsigned`.
  LoopSearchValues(const uint8_t* data, uint64_t bytes, uint8_t modes);
  // Whole values for tests and benchmarks.
  explicit LoopSearchValues(std::vector<int32_t> values);
  int64_t Count() const { return count_; }
  // Value k for 0 <= k <= Count() + 1 (the last two are the seam's continuation).
  int32_t operator[](int64_t k) const { return values_[size_t(k)]; }
  const int32_t* Data() const { return values_.data(); }

 private:
  void Pad();
  std::vector<int32_t> values_;
  int64_t count_ = 0;
};

// The sum over j < count of |v(a + j) − v(b + j)|. Once the sum reaches the limit it stops
// within a block of sixteen values and returns what it has reached; callers only ever use
// such a sum as "not below the limit".
int64_t WindowDifference(const LoopSearchValues& v, int64_t a, int64_t b, int64_t count, int64_t limit);
// 16 times the difference of the two linearly interpolated runs (point a + fa/16 against
// b + fb/16), summed over count values and stopping exactly when the sum reaches the limit.
int64_t FractionalWindowDifference(const LoopSearchValues& v, int64_t a, int fa, int64_t b, int fb,
                                   int64_t count, int64_t limit);
// True when the slopes after a and after b do not have opposite signs (either may be 0).
bool SlopesAgree(const LoopSearchValues& v, int64_t a, int64_t b);

enum class LoopSearchKind { FromBefore, FromStart, RefineOnly };
enum class LoopSearchResult {
  Found,      // the points are the search's result
  NotFound,   // no candidate pair (a very short sample): the points are unchanged
  Cancelled,  // `cancelled` said so: the points are unchanged
};

// A loop's points in bytes from the first data byte, as the loop dialog holds them, with
// each point's sixteenth.
struct LoopSearchPoints {
  double start = 0, end = 0;
  int startFraction = 0, endFraction = 0;
};

// Searches from the points (bytesPerValue 1 or 2) and, when it found a pair, replaces them.
// `cancelled` is asked between end candidates of the coarse stage; true ends the search.
LoopSearchResult LoopPointSearch(const LoopSearchValues& v, int bytesPerValue, LoopSearchKind kind,
                                 LoopSearchPoints& points, const std::function<bool()>& cancelled = {});
