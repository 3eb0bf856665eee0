// Resampling of voices (VoiceState::Resample) and the one-time conversion of a loaded
// sample to the engine's base rate.
#pragma once

struct InstrumentSample;

// Converts a loaded sample's data to targetRate; called by the patch loader.
void PreResample(InstrumentSample* sample, int targetRate);
