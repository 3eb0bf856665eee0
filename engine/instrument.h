// A loaded GUS patch: the instrument header and its samples, converted at load into the
// units the voices use (16-bit data, 20.12 positions, envelope steps per control tick,
// modulation steps). Written by the patch loader on the player or loader thread, read by
// the voices on the render thread; shared between bank entries by reference count.
#pragma once
#include <cstdint>

struct InstrumentEnvelopeStage {
  int32_t rate;     // change per control tick
  uint32_t offset;  // target level, offset byte << 19
};

struct InstrumentSample {
  int16_t* data;  // with one guard value after the last
  uint32_t length;
  uint32_t loopStart;
  uint32_t loopEnd;
  uint32_t sampleRate;
  uint32_t lowFrequency, highFrequency, rootFrequency;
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
  uint32_t playLength;  // 20.12: loop length when looped, else the last position
  int32_t tremoloSweepStep, tremoloRateStep, tremoloDepth;
  int32_t vibratoRateStep, vibratoSweepStep, vibratoScale, vibratoDepth;
  int32_t decayScalingStage;
  int32_t decayScaling;
  InstrumentEnvelopeStage envelope[6];
  double volume;
  double step;
};

struct LoadedInstrument {
  InstrumentSample* samples;
  int32_t sampleCount;
  int32_t keyPanOffset;  // 16.16
  int32_t keyPanSlope;   // 16.16
  int32_t references;
};
