// Test fixture for the channel model and the voices: a freshly reset engine record and
// small in-memory instruments installed straight into the banks, so a test can play
// notes without patch files.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/synth_engine.h"
#include "engine/instruments/instrument.h"

// Envelope stages {rate, offset byte}.
struct StageSpec {
  int rate;
  int level;
};

struct SampleSpec {
  uint32_t root = 261626;  // middle C
  uint32_t low = 0, high = 0xFFFFFFFF;
  uint32_t modes = 0;
  int pan = 64;
  int note = 0;
  double volume = 1.0;
  int values = 4096;  // length in 16-bit values
  StageSpec envelope[6] = {};
  int tremoloRate = 0, tremoloSweep = 0, tremoloDepth = 0;
  int vibratoPeriod = 0, vibratoSweep = 0, vibratoRate = 0, vibratoDepth = 0;
  int decayScaling = 0, decayScalingStage = 2;
  int directPlay = 0;
};

class SynthFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new instrument of the given samples, owned by the fixture.
  LoadedInstrument* MakeInstrument(std::vector<SampleSpec> samples, int keyPanSlope = 0,
                                   int keyPanOffset = 0);
  // Entry `entry` of bank `bank` (created when needed) of the tone banks or drum sets.
  BankEntry& Entry(BankSet& set, int bank, int entry);
  void Install(BankSet& set, int bank, int entry, LoadedInstrument* inst) {
    Entry(set, bank, entry).instrument = inst;
  }

  // Applies one event with sound (or without).
  int Apply(uint8_t type, int channel, int d1 = 0, int d2 = 0, uint32_t time = 0, int sound = 1);
  VoiceState* Voice(int i) { return &Engine.State.VoiceTable[i]; }
  // The highest voice of a channel and key in one of the given states, or null.
  VoiceState* FindVoice(int channel, int key, std::initializer_list<int> states = {1, 3, 4, 6, 8});
  int CountVoices(int status);

  SynthState& S = Engine.State;
  static constexpr int kRatio = 44;  // control ratio at 44100 Hz

 private:
  std::vector<std::unique_ptr<LoadedInstrument>> instruments_;
  std::vector<std::unique_ptr<InstrumentSample[]>> samples_;
  std::vector<std::unique_ptr<int16_t[]>> data_;
  std::vector<std::unique_ptr<BankEntry[]>> banks_;
};
