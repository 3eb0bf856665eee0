// The loaded-sample record as the resampler and the mixer read it. The patch loader owns
// the record (instrument.h); until that header is part of the tree this file carries the
// same fields under the same names, so the mixing code does not change when it arrives.
#pragma once
#include <cstdint>

#if __has_include("instrument.h")
#include "instrument.h"
#else
struct InstrumentSample {
  int16_t* data;       // 16-bit values plus one guard value after the last
  uint32_t length;     // values × 4096
  uint32_t loopStart;  // 20.12
  uint32_t loopEnd;    // 20.12
  uint32_t sampleRate;
  uint32_t lowFrequency, highFrequency, rootFrequency;  // 1/1000 Hz
  int32_t tune;
  int32_t scaleFrequency;
  uint32_t scaleFactor;
  uint32_t fileModes;
  uint32_t fileRootFrequency;
  uint32_t modes;
  int32_t pan;
  int32_t note;
  int32_t isDrum;
  uint32_t playedRootFrequency;
  int32_t directPlay;
  int32_t playLength;  // 20.12: loop length when looped, else length minus one value
  int32_t tremoloSweepStep, tremoloRateStep, tremoloDepth;
  int32_t vibratoRateStep, vibratoSweepStep, vibratoScale, vibratoDepth;
  int32_t decayScalingStage;
  int32_t decayScaling;
  struct {
    int32_t rate;
    uint32_t offset;
  } envelope[6];
  double volume;
  double step;
};
#endif

// The mode bits the resampler follows.
constexpr uint32_t kSampleLooped = 0x04;
constexpr uint32_t kSampleBidirectional = 0x08;
