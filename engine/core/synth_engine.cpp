// The engine state record of this process and its static defaults.
#include "engine/core/synth_engine.h"

#include <memory>
#include <type_traits>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

SynthEngine Engine;
char SongTitle[96];
char SongText[32768];

ChannelMask DefaultDrumMask = kDefaultDrumMask;
ChannelMask DefaultDrumsFlag = 1;
ChannelMask FileDrumMask = kDefaultDrumMask;
ChannelMask DrumChannelMask = kDefaultDrumMask;
ChannelMask MutedChannelMask;
ChannelMask NotedChannelMask;
ChannelMask PairedChannelMask;

void InitEngineDefaults() {
  // Value-initialised in place: every plain field zero, every member with a constructor
  // (the relaxed atomics) constructed. The record is too large for a temporary on the stack.
  static_assert(std::is_trivially_destructible_v<SynthEngine>, "the record owns nothing itself");
  std::construct_at(&Engine);
  PlayParams& p = Engine.Params;
  p.PlayRate = 44100;
  p.Encoding = EncodingStereo | Encoding16Bit;
  p.ChannelShift = 1;
  p.FragmentNumber = 4;
  p.FragmentSamples = velmo::Build::kStaticFragmentSamples;
  p.FragmentsPerSecond = 10;
  p.VolumeRampRate = 92;
  p.CutRampRate = 23;
  p.BaseRate = 44100;
  p.MixRate = 44100;
  p.ChunkSamples = velmo::Build::kMaxChunk;

  SynthState& s = Engine.State;
  s.Voices = velmo::Build::kDefaultVoices;
  s.Amplification = 100;
  s.HighestVoice = s.NoVoice();
  s.ToneBanks.kind = ToneBankSet;
  s.ToneBanks.banks[0] = s.ToneBanks.bank0;
  s.DrumSets.kind = DrumBankSet;
  s.DrumSets.banks[0] = s.DrumSets.bank0;

  Engine.DefaultTitle = velmo::Build::kName;
  Engine.CtrlPsec = 1000;
  Engine.ControlRatio = 44;
  Engine.FastDecay = Engine.PromptPanning = Engine.FreeInst = Engine.AntiAliasing = Engine.PreResample = 1;

  FileDrumMask = DrumChannelMask = DefaultDrumMask = kDefaultDrumMask;
  DefaultDrumsFlag = 1;  // the user's drum channels are the initial ones
}

namespace {
// Built before any program code runs.
struct StaticDefaults {
  StaticDefaults() { InitEngineDefaults(); }
} staticDefaults;
}  // namespace

VELMO_ENGINE_END
