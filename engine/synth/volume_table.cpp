// How the table is made. The levels follow an exponential with a small linear part,
//   m(i) = A q^i + B i + C,
// which gives the shape the envelopes were tuned for: consecutive levels grow by a factor
// that falls from about 1.0381 (level 1 over level 0) to about 1.0165 at the top, while the
// steps between levels grow by a factor rising from about 1.0146 to 1.0164. q and B are a
// least-squares fit (in relative error) to the reference levels below; A and C pin the two
// ends at 1/132 and 1.0. What is left between the fit and the reference levels (a few parts
// in 10^5) is taken up by a natural cubic spline through the reference points, so the curve
// stays smooth and passes through every reference level; the reference entries themselves
// are stored as written. Everything is evaluated by the compiler, so the table is the same
// in every build and needs no start-up code.
#include "engine/synth/volume_table.h"

#include <cstddef>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

namespace {

struct Reference {
  int index;
  double level;
};

// The levels the patches and the gain rule were measured against.
constexpr Reference kReference[] = {
    {0, 1.0 / 132},
    {16, 0.012740},
    {32, 0.019292498356422477},
    {48, 0.027649},
    {64, 0.03834569578839108},
    {80, 0.052082},
    {96, 0.06976247297936683},
    {112, 0.092565},
    {128, 0.12201466319362651},
    {144, 0.160095},
    {160, 0.20937921118068797},
    {176, 0.273207},
    {192, 0.3559159803753382},
    {208, 0.463135},
    {224, 0.6021712528187789},
    {240, 0.782513},
    {248, 0.891889},
    {255, 1.0},
};
constexpr int kKnots = int(sizeof kReference / sizeof kReference[0]);

constexpr double kGrowth = 1.0164431956653337;      // q
constexpr double kLinear = 3.1581763796243085e-05;  // B

constexpr double Power(double base, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= base;
  return r;
}

constexpr std::array<double, 256> BuildVolumeTable() {
  constexpr double first = 1.0 / 132;
  const double a = (1.0 - first - 255 * kLinear) / (Power(kGrowth, 255) - 1.0);
  const double c = first - a;

  std::array<double, 256> fit{};
  double qi = 1.0;
  for (int i = 0; i < 256; ++i, qi *= kGrowth) fit[size_t(i)] = a * qi + kLinear * i + c;

  // Natural cubic spline through the residuals: solve for the second derivatives at the
  // knots (tridiagonal, Thomas algorithm), ends fixed at 0.
  double x[kKnots]{}, y[kKnots]{}, h[kKnots]{}, sub[kKnots]{}, diag[kKnots]{}, sup[kKnots]{}, rhs[kKnots]{},
      m[kKnots]{};
  for (int k = 0; k < kKnots; ++k) {
    x[k] = kReference[k].index;
    y[k] = kReference[k].level - fit[size_t(kReference[k].index)];
  }
  for (int k = 0; k + 1 < kKnots; ++k) h[k] = x[k + 1] - x[k];
  diag[0] = diag[kKnots - 1] = 1.0;
  for (int k = 1; k + 1 < kKnots; ++k) {
    sub[k] = h[k - 1];
    diag[k] = 2 * (h[k - 1] + h[k]);
    sup[k] = h[k];
    rhs[k] = 6 * ((y[k + 1] - y[k]) / h[k] - (y[k] - y[k - 1]) / h[k - 1]);
  }
  for (int k = 1; k < kKnots; ++k) {
    const double w = sub[k] / diag[k - 1];
    diag[k] -= w * sup[k - 1];
    rhs[k] -= w * rhs[k - 1];
  }
  m[kKnots - 1] = rhs[kKnots - 1] / diag[kKnots - 1];
  for (int k = kKnots - 2; k >= 0; --k) m[k] = (rhs[k] - sup[k] * m[k + 1]) / diag[k];

  std::array<double, 256> table{};
  int k = 0;
  for (int i = 0; i < 256; ++i) {
    while (k + 2 < kKnots && i > kReference[k + 1].index) ++k;
    if (i == kReference[k].index || i == kReference[k + 1].index) {
      table[size_t(i)] = i == kReference[k].index ? kReference[k].level : kReference[k + 1].level;
      continue;
    }
    const double t0 = x[k + 1] - i, t1 = i - x[k], hk = h[k];
    const double spline = m[k] * t0 * t0 * t0 / (6 * hk) + m[k + 1] * t1 * t1 * t1 / (6 * hk) +
                          (y[k] / hk - m[k] * hk / 6) * t0 + (y[k + 1] / hk - m[k + 1] * hk / 6) * t1;
    table[size_t(i)] = fit[size_t(i)] + spline;
  }
  return table;
}

}  // namespace

constexpr std::array<double, 256> VolumeTable = BuildVolumeTable();

static_assert(VolumeTable[0] == 1.0 / 132 && VolumeTable[255] == 1.0, "the table spans 1/132 to full level");

VELMO_ENGINE_END
