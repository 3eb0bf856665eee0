#include "mix_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "send_effects.h"

namespace {

void* Block = nullptr;

int LowPassTable(int16_t* table) {
  // A Kaiser-windowed sinc of 31 taps per phase, good enough for listening-free tests.
  const int phases = 4096, taps = 31, half = 15;
  for (int k = 0; k < phases; ++k) {
    const double frac = double(k) / phases;
    for (int i = 0; i < taps; ++i) {
      const double x = double(i - half) - frac;
      const double w = 0.5 + 0.5 * std::cos(M_PI * x / (half + 1));
      const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      table[k * taps + i] = int16_t(std::lround(sinc * w * 16384));
    }
  }
  return 1;
}

}  // namespace

bool SetUpMixing(const MixSetup& setup) {
  TearDownMixing();
  PlayParams& p = Engine.Params;
  const int K = velmo::Build::kMaxChunk;
  const int M = velmo::Build::kLongestDelay;
  const int S = kChannels;
  p.PlayRate = setup.playRate;
  p.OverSample = setup.overSample;
  p.QualitySample = setup.quality;
  p.Encoding = (setup.stereo ? 1 : 0) | 2;
  p.ChannelShift = setup.stereo ? 1 : 0;
  p.MixRate = setup.playRate;
  p.OverSampleShift = 0;
  const int maxMix = velmo::Build::kMaxMixRate, maxBase = velmo::Build::kMaxBaseRate;
  if (setup.overSample && setup.playRate * 2 <= maxMix) {
    while (p.MixRate * 2 <= maxMix) {
      p.MixRate *= 2;
      ++p.OverSampleShift;
    }
  }
  p.BaseRate = p.MixRate;
  p.Halvings = 0;
  while (p.BaseRate > maxBase) {
    p.BaseRate /= 2;
    ++p.Halvings;
  }
  const bool fir = setup.overSample && setup.quality && p.OverSampleShift > 0;
  const int stride = K + M * ((1 << p.Halvings) - 1);
  int stageFrames = 0;
  if (p.Halvings > 0)
    stageFrames = p.OverSampleShift == 0 ? K << p.Halvings : (p.OverSampleShift == 1 ? 2 * K : K);
  const size_t words = (fir ? 62 : 0) + 2 * size_t(K) + size_t(S) * 2 * K + 2 * (size_t(S + 1) * stride + M) +
                       2 * size_t(stageFrames) + (fir ? 64 : 0) + (setup.quality ? 31 * 2048 : 0);
  Block = std::calloc(words, sizeof(int32_t));
  if (!Block) return false;
  int32_t* w = static_cast<int32_t*>(Block);
  p.MixBlock = w;
  if (fir) w += 62;
  p.MixStart = p.MixWrite = w;
  w += 2 * K;
  for (int i = 0; i < S; ++i) {
    p.SendSlots[i] = SendSlot{};
    p.SendSlots[i].buffer = w + size_t(i) * 2 * K;
  }
  w += size_t(S) * 2 * K;
  for (int i = 0; i < S; ++i) {
    p.SendSlots[i].delay = w;
    p.SendSlots[i].writePosition = (S - 1 - i) * stride;
  }
  w += 2 * (size_t(S + 1) * stride + M);
  p.StageStart = p.StageWrite = stageFrames ? w : nullptr;
  w += 2 * size_t(stageFrames);
  p.FirTaps = nullptr;
  if (fir) {
    p.FirTaps = reinterpret_cast<double*>(w);
    // A plain windowed sinc at the output band edge; its exact shape does not matter here.
    const double cutoff = 1.0 / (1 << p.OverSampleShift);
    double sum = 0;
    for (int i = 0; i < 31; ++i) {
      const double x = i - 15;
      const double v = x == 0 ? cutoff : std::sin(M_PI * x * cutoff) / (M_PI * x);
      p.FirTaps[i] = v * (0.54 + 0.46 * std::cos(M_PI * x / 16));
      sum += p.FirTaps[i];
    }
    for (int i = 0; i < 31; ++i) p.FirTaps[i] /= sum;
    w += 64;
  }
  ResampleTable = nullptr;
  if (setup.quality) {
    ResampleTable = reinterpret_cast<int16_t*>(w);
    LowPassTable(ResampleTable);
  }
  p.SlotScanStart = 0;
  p.ActiveSlots = 0;

  // Per-play values.
  p.FragmentsPerSecond = 10;
  int chunk = p.PlayRate / p.FragmentsPerSecond, k = 0;
  p.FragmentSamples = chunk;
  while (chunk > K) {
    chunk /= 2;
    ++k;
  }
  if (setup.overSample && p.OverSampleShift > 0) {
    chunk &= ~((1 << p.OverSampleShift) - 1);
    p.FragmentSamples = chunk << k;
  }
  p.ChunkSamples = chunk;
  p.MixedSamples = 0;
  p.StagedSamples = 0;
  p.VolumeRampRate = 4096000 / p.MixRate;
  p.CutRampRate = 1024000 / p.MixRate;
  p.SamplesPerMs = (p.BaseRate / 1000) << p.Halvings;
  p.TailCount = ((p.FragmentsPerSecond * 300 + 999) / 1000) << p.Halvings;
  p.ModDepth = p.BaseRate / 10000;
  p.RampLength =
      std::min(p.BaseRate * velmo::Build::kRampLength / velmo::Build::kRampRate, velmo::Build::kRampLength);
  for (int i = 0; i < p.RampLength; ++i)
    p.RampTable[i] = int((1 - std::cos(2 * M_PI * i / p.RampLength)) * 0.5 * p.ModDepth + 0.5)
                     << p.ChannelShift;
  p.Reverb = p.Chorus = 1;
  Engine.SampleTime = 0;
  ResetSynthForMixing();
  return true;
}

void TearDownMixing() {
  PlayParams& p = Engine.Params;
  std::free(Block);
  Block = nullptr;
  p.MixBlock = p.MixStart = p.MixWrite = p.StageStart = p.StageWrite = nullptr;
  p.FirTaps = nullptr;
  for (SendSlot& s : p.SendSlots) s = SendSlot{};
  ResampleTable = nullptr;
}

void ResetSynthForMixing() {
  SynthState& s = Engine.State;
  for (int i = 0; i < kPorts; ++i) {
    PortState& port = s.Ports[i];
    port = PortState{};
    port.MasterVolume = 127;
    port.Mode = 1;
    port.ReverbType = 4;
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
  int32_t guard = n >= 2 ? 2 * values[n - 1] - values[n - 2] : (n ? values[0] : 0);
  values.push_back(int16_t(std::clamp(guard, -32768, 32767)));
  sample.data = values.data();
  sample.length = uint32_t(n) << 12;
  sample.sampleRate = uint32_t(rate);
  sample.rootFrequency = sample.playedRootFrequency = 440000;
  if (loopEnd > 0) {
    sample.modes = kSampleLooped | (bidirectional ? kSampleBidirectional : 0);
    sample.loopStart = loopStart << 12;
    sample.loopEnd = loopEnd << 12;
    sample.playLength = int32_t((loopEnd - loopStart) << 12);
  } else {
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
  if (&v > s.HighestVoice || s.HighestVoice == s.NoVoice()) s.HighestVoice = &v;
  return &v;
}
