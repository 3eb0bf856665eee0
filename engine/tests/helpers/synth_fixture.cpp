/*
 * Resets the engine-wide record around a test and fills it with instruments built in memory.
 * Banks, instruments and samples are linked by raw pointers while the fixture's vectors own the
 * memory, so TearDown resets the record before those vectors are destroyed. A test hangs an
 * instrument on a bank entry, sends events through Apply, then inspects the voice table with
 * FindVoice and CountVoices.
 */
#include "engine/tests/helpers/synth_fixture.h"

#include <cmath>
#include <cstring>

void SynthFixture::SetUp() {
  InitEngineDefaults();
  InitSineTables();
  Engine.ControlRatio = kRatio;
  S.Gain = 1.0;
  S.AmpFactor = S.Amplification * S.Gain * 13.653333333333334;
  PairedChannelMask = 0;
  FileDrumMask = DrumChannelMask = kDefaultDrumMask;
  S.ResetChannels(0, Gm);
}

void SynthFixture::TearDown() {
  // Nothing of this test stays reachable from the engine record.
  InitEngineDefaults();
}

LoadedInstrument* SynthFixture::MakeInstrument(std::vector<SampleSpec> specs, int keyPanSlope,
                                               int keyPanOffset) {
  auto samples = std::make_unique<InstrumentSample[]>(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    const SampleSpec& sp = specs[i];
    InstrumentSample& s = samples[i];
    std::memset(&s, 0, sizeof s);
    // One zeroed value beyond the stated length, so a read of the value after the last stays in
    // the buffer.
    data_.push_back(std::make_unique<int16_t[]>(size_t(sp.values) + 1));
    s.data = data_.back().get();
    // Fixed point with 12 fraction bits; values must stay below 1048576 to fit 32 bits.
    s.length = uint32_t(sp.values) << 12;
    s.sampleRate = 44100;
    s.lowFrequency = sp.low;
    s.highFrequency = sp.high;
    s.rootFrequency = sp.root;
    s.modes = sp.modes;
    s.pan = sp.pan;
    s.note = sp.note;
    // 4096 is one whole value here: 4096 values play up to position 4095 << 12.
    s.playLength = s.length - 4096;
    s.directPlay = sp.directPlay;
    s.tremoloRateStep = sp.tremoloRate;
    s.tremoloSweepStep = sp.tremoloSweep;
    s.tremoloDepth = sp.tremoloDepth;
    s.vibratoRateStep = sp.vibratoPeriod;
    s.vibratoSweepStep = sp.vibratoSweep;
    s.vibratoScale = sp.vibratoRate;
    s.vibratoDepth = sp.vibratoDepth;
    s.decayScaling = sp.decayScaling;
    s.decayScalingStage = sp.decayScalingStage;
    for (int k = 0; k < 6; ++k) s.envelope[k] = {sp.envelope[k].rate, uint32_t(sp.envelope[k].level) << 19};
    s.volume = sp.volume;
    // Multiplying by a frequency in the unit of root gives the step per output frame: at the root
    // itself and a 44100 MixRate that is 4096, one value. A zero root has no such factor.
    s.step = sp.root ? 44100.0 * 4096 / (double(sp.root) * Engine.Params.MixRate) : INFINITY;
  }
  auto inst = std::make_unique<LoadedInstrument>();
  inst->samples = samples.get();
  inst->sampleCount = int32_t(specs.size());
  inst->keyPanSlope = keyPanSlope;
  inst->keyPanOffset = keyPanOffset;
  inst->references = 1;
  samples_.push_back(std::move(samples));
  instruments_.push_back(std::move(inst));
  return instruments_.back().get();
}

BankEntry& SynthFixture::Entry(BankSet& set, int bank, int entry) {
  // A new bank is zeroed, so its other entries have no instrument.
  if (!set.banks[bank]) {
    banks_.push_back(std::make_unique<BankEntry[]>(128));
    std::memset(banks_.back().get(), 0, sizeof(BankEntry) * 128);
    set.banks[bank] = banks_.back().get();
  }
  return set.banks[bank][entry];
}

int SynthFixture::Apply(uint8_t type, int channel, int d1, int d2, uint32_t time, int sound) {
  const PlayEvent e{time, type, uint8_t(channel), uint8_t(d1), uint8_t(d2)};
  return Engine.ApplyEvent(e, sound);
}

VoiceState* SynthFixture::FindVoice(int channel, int key, std::initializer_list<int> states) {
  // Walking down from the top makes the highest matching index win.
  for (int i = kVoiceTable - 1; i >= 0; --i) {
    VoiceState* v = Voice(i);
    if (v->Channel != channel || v->Note != key) continue;
    for (int st : states)
      if (v->Status == st) return v;
  }
  return nullptr;
}

int SynthFixture::CountVoices(int status) {
  int n = 0;
  for (int i = 0; i < kVoiceTable; ++i) n += Voice(i)->Status == status;
  return n;
}
