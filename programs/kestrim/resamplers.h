// The editor's two resamplers of 16-bit signed sample data: a 4-point cubic for rate
// changes and a Kaiser-windowed sinc for pitch shifting and low-pass filtering. Each reads
// a source sample record (96 bytes, then its data) and writes a whole record into a target
// that has room for the result. Pure functions; any thread.
#pragma once
#include <cstdint>

// Values the resamplers give for `values` source values; more than fit any sample when the
// ratio is not finite and positive, so callers refuse instead of allocating.
uint64_t CubicValueCount(uint32_t values, double ratio);
uint64_t SincValueCount(uint32_t values, int up, double down);

// Resamples the source to newRate (the target's sampleRate becomes it). An unchanged rate
// copies record and data. ctrlHeld: when results were clamped, the whole sample is done
// again with a gain that brings its peak to full scale. False when the source's rate is 0.
bool ResampleCubic(uint8_t* target, const uint8_t* source, uint32_t newRate, bool ctrlHeld);

// Resamples by up/down through a low-pass with the pass band in percent and the cutoff as
// a share of the band; the sample rate stays. False when the filter cannot be designed or
// allocated.
bool ResampleSinc(uint8_t* target, const uint8_t* source, double passBand, int up, double cutoff, double down,
                  bool ctrlHeld);
