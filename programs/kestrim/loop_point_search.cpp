#include "programs/kestrim/loop_point_search.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/instruments/patch_format.h"

namespace {

constexpr int64_t kNoScore = INT_MAX;
constexpr int64_t kLongestRun = 257;

// Floor division and remainder by 16 of a position in sixteenths (negative ones too).
constexpr int64_t Whole(int64_t sixteenths) { return sixteenths >> 4; }
constexpr int Part(int64_t sixteenths) { return int(sixteenths & 15); }

// A sum over fewer values than the longest run, scaled up to that many.
int64_t Normalised(int64_t score, int64_t count) {
  return count == kLongestRun ? score : (score * kLongestRun + count - 1) / count;
}

}  // namespace

LoopSearchValues::LoopSearchValues(const uint8_t* data, uint64_t bytes, uint8_t modes) {
  const bool sixteen = modes & PatchSampleModes::Sixteen, isUnsigned = modes & PatchSampleModes::Unsigned;
  count_ = int64_t(sixteen ? bytes / 2 : bytes);
  values_.resize(size_t(count_) + 2);
  for (int64_t k = 0; k < count_; ++k) {
    if (sixteen) {
      const int raw = data[2 * k] | (data[2 * k + 1] << 8);
      values_[size_t(k)] = isUnsigned ? raw - 0x8000 : int16_t(raw);
    } else {
      values_[size_t(k)] = isUnsigned ? int(data[k]) - 0x80 : int8_t(data[k]);
    }
  }
  Pad();
}

LoopSearchValues::LoopSearchValues(std::vector<int32_t> values) : values_(std::move(values)) {
  count_ = int64_t(values_.size());
  values_.resize(values_.size() + 2);
  Pad();
}

void LoopSearchValues::Pad() {
  const size_t n = size_t(count_);
  const int32_t beyond = n == 0 ? 0 : n == 1 ? values_[0] : 2 * values_[n - 1] - values_[n - 2];
  values_[n] = values_[n + 1] = beyond;
}

int64_t WindowDifference(const LoopSearchValues& v, int64_t a, int64_t b, int64_t count, int64_t limit) {
  const int32_t* x = v.Data() + a;
  const int32_t* y = v.Data() + b;
  int64_t sum = 0, j = 0;
  // Whole blocks of sixteen, which the compiler turns into vector code; a sum that reaches the
  // limit ends at the block where it did.
  for (; j + 16 <= count; j += 16) {
    int32_t block = 0;
    for (int k = 0; k < 16; ++k) {
      const int32_t d = x[j + k] - y[j + k];
      block += d < 0 ? -d : d;
    }
    sum += block;
    if (sum >= limit) return sum;
  }
  for (; j < count; ++j) {
    const int32_t d = x[j] - y[j];
    sum += d < 0 ? -d : d;
  }
  return sum;
}

int64_t FractionalWindowDifference(const LoopSearchValues& v, int64_t a, int fa, int64_t b, int fb,
                                   int64_t count, int64_t limit) {
  const int32_t* x = v.Data() + a;
  const int32_t* y = v.Data() + b;
  int64_t sum = 0;
  for (int64_t j = 0; j < count; ++j) {
    const int64_t d =
        16 * int64_t(x[j] - y[j]) + int64_t(fa) * (x[j + 1] - x[j]) - int64_t(fb) * (y[j + 1] - y[j]);
    sum += d < 0 ? -d : d;
    if (sum >= limit) break;
  }
  return sum;
}

bool SlopesAgree(const LoopSearchValues& v, int64_t a, int64_t b) {
  const int64_t da = int64_t(v[a + 1]) - v[a], db = int64_t(v[b + 1]) - v[b];
  return !((da > 0 && db < 0) || (da < 0 && db > 0));
}

LoopSearchResult LoopPointSearch(const LoopSearchValues& v, int c, LoopSearchKind kind,
                                 LoopSearchPoints& points, const std::function<bool()>& cancelled) {
  const int64_t n = v.Count();
  if (n < 2 || (c != 1 && c != 2)) return LoopSearchResult::NotFound;
  auto whole = [c](double bytes) { return bytes <= 0 ? int64_t(0) : int64_t(std::floor(bytes / c)); };
  // The points the dialog keeps lie inside the data; others are taken at its ends.
  const int64_t s0 = std::min(whole(points.start), n - 1),
                e0 = std::max(std::min(whole(points.end), n - 1), s0);
  const int64_t l = std::max<int64_t>(whole(points.end - points.start) + 1, 9);
  const bool before = kind == LoopSearchKind::FromBefore;
  const int64_t w = before ? std::max<int64_t>(l - 9, 9) : l;
  const int64_t reach = before ? l + 16 : 16;
  const int64_t first = s0 > reach && s0 - reach >= 9 ? s0 - reach : 9;

  // Coarse: whole values, the highest end first, then the lowest start.
  int64_t s = s0, e = e0;
  if (kind != LoopSearchKind::RefineOnly) {
    int64_t best = kNoScore;
    bool scored = false;
    for (int64_t end = n - 2; end >= first + w - 1 && best != 0; --end) {
      if (cancelled && cancelled()) return LoopSearchResult::Cancelled;
      for (int64_t start = first; start <= end - w + 1; ++start) {
        const int64_t d = std::min({end - start + 1, kLongestRun, start});
        const int64_t score = Normalised(WindowDifference(v, start - d + 1, end - d + 1, d, best), d);
        scored = true;
        if (score < best) {
          best = score;
          s = start;
          e = end;
          if (score == 0) break;
        }
      }
    }
    if (!scored) return LoopSearchResult::NotFound;
  }

  // Fine: sixteenths around both points. A run that would start at or before value 0 is not
  // judged, so nothing before the first value is read.
  int64_t bestI = 0, bestN = 0;
  {
    int64_t best = kNoScore;
    for (int64_t dn = 15; dn >= -15 && best != 0; --dn) {
      for (int64_t di = -15; di <= 15; ++di) {
        const int64_t sv = s + Whole(di), ev = e + Whole(dn);
        const int64_t count = std::min({ev - sv + 1, kLongestRun, sv});
        if (count <= 0) continue;
        const int64_t score = Normalised(
            FractionalWindowDifference(v, sv - count + 1, Part(di), ev - count + 1, Part(dn), count, best),
            count);
        if (score < best) {
          best = score;
          bestI = di;
          bestN = dn;
          if (score == 0) break;
        }
      }
    }
  }
  const int64_t p = s + Whole(bestI), q = e + Whole(bestN);
  const int fs = Part(bestI), fe = Part(bestN);

  // Joint shift: both points move together, so the loop keeps its length; the smallest jump
  // at the seam first, then the closest runs before it.
  const int64_t lo = p >= 16 ? -16 : -p;
  const int64_t hi = q < n - 18 ? 16 : n - q - 2;
  int64_t bestM = kNoScore, bestO = kNoScore, shift = 0;
  for (int64_t k = 16 * hi - 1; k >= 16 * lo; --k) {
    const int64_t sv = p + Whole(fs + k), ev = q + Whole(fe + k);
    const int sf = Part(fs + k), ef = Part(fe + k);
    const int64_t count = std::min({ev - sv + 1, kLongestRun, sv});
    if (sv < 0 || ev < 0 || count <= 0 || !SlopesAgree(v, sv, ev)) continue;
    const int64_t m = FractionalWindowDifference(v, sv, sf, ev, ef, 1, bestM);
    const int64_t o = Normalised(
        FractionalWindowDifference(v, sv - count + 1, sf, ev - count + 1, ef, count, bestO), count);
    if (m < bestM || (m == bestM && o < bestO)) {
      bestM = m;
      bestO = o;
      shift = k;
      if (o == 0) break;
    }
  }

  const int64_t startValue = p + Whole(fs + shift), endValue = q + Whole(fe + shift);
  points.startFraction = Part(fs + shift);
  points.endFraction = Part(fe + shift);
  points.start = double(startValue * c) + points.startFraction * 0.0625 * c;
  points.end = double(endValue * c) + points.endFraction * 0.0625 * c;
  return LoopSearchResult::Found;
}
