// Kaiser-windowed sinc low-pass design: the decimation filter and the resampling table's
// prototype (made once per output set-up), and the 21-tap anti-alias filter applied to
// samples when a patch loads. Pure functions; any thread.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

struct KaiserFilter {
  int factor;            // phases
  int tapsPerPhase;      // odd
  int length;            // (tapsPerPhase + 1) * factor - 1
  int halfLength;        // length / 2
  double* coefficients;  // MemAlloc'd, symmetric about halfLength
};

double BesselI0(double x);
// 1, or 0 when the coefficients cannot be allocated. attenuation is the stop band's in dB,
// passBand the share of the band below the cutoff that is passed, in percent; the engine's
// own filters use 46 dB and 83 %, the editor's resampling 60 dB and its own pass bands.
int DesignKaiserLowPass(KaiserFilter* filter, int factor, double cutoff, double attenuation = 46.0,
                        double passBand = 83.0);
void FreeKaiserFilter(KaiserFilter* filter);
// 21 Q14 coefficients, symmetric about tap 10.
void DesignAntiAliasTaps(int16_t taps[21], double cutoff);

VELMO_ENGINE_END
