#include "programs/kestrim/CFft.h"

#include <cmath>
#include <new>
#include <utility>

void CFft::Free() {
  bitReverse.reset();
  sine.reset();
  swapPairs.reset();
  input.reset();
  output.reset();
  swapCount = 0;
  size = 0;
}

int CFft::Setup(int n) {
  Free();
  if (n < 16 || (n & (n - 1)) != 0) return 0;
  const int quarter = n / 4;
  auto table = std::unique_ptr<double[]>(new (std::nothrow) double[size_t(n) + quarter]);
  auto reverse = std::unique_ptr<int[]>(new (std::nothrow) int[n]);
  auto pairs = std::unique_ptr<int[]>(new (std::nothrow) int[n]);
  auto in = std::unique_ptr<Frame[]>(new (std::nothrow) Frame[n]());
  auto out = std::unique_ptr<Frame[]>(new (std::nothrow) Frame[n]());
  if (!table || !reverse || !pairs || !in || !out) return 0;

  // A direct sine on the first quarter keeps every entry within one rounding of the true
  // value; the rest follows from the symmetries, so the quarter points are exact.
  const double step = 2.0 * 3.14159265358979323846 / n;
  for (int k = 0; k <= quarter; ++k) table[k] = std::sin(step * k);
  table[quarter] = 1.0;
  for (int k = 0; k <= quarter; ++k) table[n / 2 - k] = table[k];
  for (int k = 1; n / 2 + k < n + quarter; ++k) table[n / 2 + k] = -table[k];

  int bits = 0;
  while ((1 << bits) < n) ++bits;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    reverse[i] = r;
    if (i < r) {
      pairs[2 * count] = i;
      pairs[2 * count + 1] = r;
      ++count;
    }
  }
  sine = std::move(table);
  bitReverse = std::move(reverse);
  swapPairs = std::move(pairs);
  swapCount = count;
  input = std::move(in);
  output = std::move(out);
  size = n;
  return 1;
}

void CFft::Transform() {
  const int n = size;
  if (n == 0) return;
  Frame* out = output.get();
  const Frame* in = input.get();
  // 1/N is a power of two, so scaling on the way in is exact and saves a pass at the end.
  const double scale = 1.0 / n;
  for (int i = 0; i < n; ++i)
    out[i] = {in[i].lre * scale, in[i].lim * scale, in[i].rre * scale, in[i].rim * scale};
  for (int p = 0; p < swapCount; ++p) std::swap(out[swapPairs[2 * p]], out[swapPairs[2 * p + 1]]);
  const int quarter = n / 4;
  for (int h = 1; h < n; h *= 2) {
    // cos(pi k / h) and sin(pi k / h) are table entries k (n / 2h) apart.
    // Group by group, so each pass runs through the frames in order.
    const int stride = n / (2 * h);
    for (int group = 0; group < n; group += 2 * h) {
      for (int k = 0; k < h; ++k) {
        const double s = sine[k * stride];
        const double c = sine[k * stride + quarter];
        Frame& a = out[group + k];
        Frame& b = out[group + k + h];
        const double lb = b.lre * c + b.lim * s, le = b.lim * c - b.lre * s;
        const double rb = b.rre * c + b.rim * s, re = b.rim * c - b.rre * s;
        b.lre = a.lre - lb;
        b.lim = a.lim - le;
        b.rre = a.rre - rb;
        b.rim = a.rim - re;
        a.lre += lb;
        a.lim += le;
        a.rre += rb;
        a.rim += re;
      }
    }
  }
}
