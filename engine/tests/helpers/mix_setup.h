// Sets the engine's output parameters and mix buffers up for one output format through
// the engine's own rate set-up (rates, buffers, derived sizes, ramp table and filters),
// without reading settings, and puts ports, channels and voices at rest. For mixer tests
// and benchmarks; frees what an earlier call set up.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"
#include "engine/instruments/patch_format.h"

struct MixSetup {
  int playRate = 48000;
  bool overSample = false;
  bool quality = false;  // table interpolation, FIR decimation
  bool stereo = true;
};

bool SetUpMixing(const MixSetup& setup);
void TearDownMixing();

// The ports and channels at their reset values (port type 4 reverb, 2 chorus), no voice.
void ResetSynthForMixing();

// A sample of the given values (plus the guard value) owned by the holder.
struct TestSample {
  std::vector<int16_t> values;
  InstrumentSample sample{};
  // Looped between loopStart and loopEnd (values) when loopEnd > 0.
  TestSample(std::vector<int16_t> data, int rate = 48000, uint32_t loopStart = 0, uint32_t loopEnd = 0,
             bool bidirectional = false);
  TestSample(const TestSample&) = delete;
  TestSample& operator=(const TestSample&) = delete;
};

// A sounding voice of the sample with a constant amplitude and no controls.
VoiceState* StartTestVoice(int index, int channel, InstrumentSample* sample, int step, int panMode, int left,
                           int right);
