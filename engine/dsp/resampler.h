// Resampling of voices (VoiceState::Resample) and the one-time conversion of a loaded
// sample to the engine's base rate.
#pragma once
#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

struct InstrumentSample;

// Converts a loaded sample's data to targetRate (and to its played root); called by the
// patch loader on the loading thread. 1, or 0 when the new data cannot be allocated or
// would be too long, in which case the sample is unchanged and the load fails.
int PreResample(InstrumentSample* sample, int targetRate);

VELMO_ENGINE_END
