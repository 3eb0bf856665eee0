/*
 * Brings the global Engine into a known state for mixing without loading settings. SetUpMixing
 * sets the format, buffers and rates and then resets ports, channels and voices; after that
 * StartTestVoice can place voices that play a TestSample. All of it works on the one shared
 * Engine, so set-ups replace one another, and a sample must outlive the voices that point to it.
 */
#include "engine/tests/helpers/mix_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/dsp/send_effects.h"

bool SetUpMixing(const MixSetup& setup) {
  // Earlier buffers go first, because the allocation below runs only while MixBlock is null.
  TearDownMixing();
  PlayParams& p = Engine.Params;
  p.Encoding = MakeEncoding(setup.stereo, 1);
  p.FragmentsPerSecond = 10;
  p.FragmentNumber = 4;
  p.SetRate(setup.playRate, setup.overSample, setup.quality);
  // On failure the rates and the synth state are left as they were at this point.
  if (!p.MixBlock && !p.AllocMixBuffers()) return false;
  p.SetupRates();
  p.Reverb = p.Chorus = 1;
  Engine.SampleTime = 0;
  ResetSynthForMixing();
  return true;
}

void TearDownMixing() {
  PlayParams& p = Engine.Params;
  if (p.MixBlock) p.FreeMixBuffers();
}

void ResetSynthForMixing() {
  SynthState& s = Engine.State;
  for (int i = 0; i < kPorts; ++i) {
    PortState& port = s.Ports[i];
    port = PortState{};
    port.MasterVolume = 127;
    port.Mode = 1;
    port.ReverbType = 4;
    // Level and time come from the table entry of the type set above, so the index and ReverbType
    // must change together; the chorus lines follow the same rule.
    port.ReverbLevel = EffectTypeTable[4].reverbLevel;
    port.ReverbTime = EffectTypeTable[4].reverbTime;
    port.ReverbDelay = -1;
    port.ChorusType = 2;
    port.ChorusLevel = EffectTypeTable[2].chorusLevel;
    port.ChorusFeedback = EffectTypeTable[2].chorusFeedback;
    port.ChorusDelay = -1;
  }
  for (int c = 0; c < kChannels; ++c) {
    ChannelState& ch = s.Channels[c];
    ch = ChannelState{};
    ch.ReverbSend = 40;
    ch.ChorusSend = 0;
    // Sixteen channels to a port: channel 17 belongs to port 1.
    ch.Port = &s.Ports[c / 16];
    ch.SlotIndex = c;
    ch.ReverbAmount = ch.ChorusAmount = -1;
  }
  for (VoiceState& v : s.VoiceTable) v = VoiceState{};
  s.HighestVoice = s.NoVoice();
  s.PeakVoices = 0;
}

TestSample::TestSample(std::vector<int16_t> data, int rate, uint32_t loopStart, uint32_t loopEnd,
                       bool bidirectional)
    : values(std::move(data)) {
  const size_t n = values.size();
  // The guard continues the line through the last two values, so 100, 110 gives 120, clamped to 16
  // bits. A single value is repeated, and an empty sample gets 0.
  int32_t guard = n >= 2 ? 2 * values[n - 1] - values[n - 2] : (n ? values[0] : 0);
  values.push_back(int16_t(std::clamp(guard, -32768, 32767)));
  // Taken after the push, which may move the buffer; growing values later would leave this pointer
  // dangling.
  sample.data = values.data();
  // Positions carry 12 fraction bits, so 100 values give 409600, and a sample must stay below
  // 1048576 values to fit.
  sample.length = uint32_t(n) << 12;
  sample.sampleRate = uint32_t(rate);
  sample.rootFrequency = sample.playedRootFrequency = 440000;
  if (loopEnd > 0) {
    sample.modes = PatchSampleModes::Looped | (bidirectional ? PatchSampleModes::Bidirectional : 0);
    sample.loopStart = loopStart << 12;
    sample.loopEnd = loopEnd << 12;
    sample.playLength = int32_t((loopEnd - loopStart) << 12);
  } else {
    // 4096 is one value, so an unlooped sample's play length is one value short of its full
    // length.
    sample.playLength = int32_t(sample.length) - 4096;
  }
}

VoiceState* StartTestVoice(int index, int channel, InstrumentSample* sample, int step, int panMode, int left,
                           int right) {
  SynthState& s = Engine.State;
  VoiceState& v = s.VoiceTable[index];
  v = VoiceState{};
  v.Status = 1;
  v.Channel = channel;
  v.Sample = sample;
  v.Step = step;
  v.PanMode = panMode;
  v.LeftAmp = v.LeftStart = left;
  v.RightAmp = v.RightStart = right;
  // The mark only moves up: starting voice 5 and then 2 leaves it at 5. The NoVoice test covers
  // the first voice after a reset.
  if (&v > s.HighestVoice || s.HighestVoice == s.NoVoice()) s.HighestVoice = &v;
  return &v;
}
