// Voices: note-on with retrigger, mono, exclusive classes and stealing; pitch, loudness
// and pan of a voice; release, sustain, sostenuto hold and cut; the six-stage envelope,
// tremolo, vibrato and the anti-click ramp. Runs on the render thread.
#include "engine/synth/voices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/build_traits.h"
#include "engine/core/numeric.h"
#include "engine/instruments/instrument.h"
#include "engine/synth/pitch_tables.h"
#include "engine/synth/volume_table.h"

VELMO_ENGINE_BEGIN

Relaxed<int> ForcedSampleIndex{-1};

namespace {

constexpr uint32_t kModeSustain = 0x20;
constexpr uint32_t kModeEnvelope = 0x40;

// Vibrato that the modulation wheel or pressure drives: depth value << 6 at this rate,
// recomputed every MixRate * 38 / 13000 samples.
constexpr int kWheelVibratoRate = 504;
int WheelVibratoPeriod() { return int(int64_t(Engine.Params.MixRate) * 38 / 13000); }

// Drum power by key / 12 for keys below 72, in sixteenths.
constexpr int kDrumPower[6] = {24, 24, 24, 24, 22, 20};

using velmo::TruncateSaturate;

bool HasEnvelope(const VoiceState& v) { return v.Sample && (v.Sample->modes & kModeEnvelope); }

// Largest step a sample allows: a step never jumps a whole loop (or the whole sample).
int MaxStep(const InstrumentSample* s) {
  return s->playLength < 1 ? 1 : (s->playLength > uint32_t(INT32_MAX) ? INT32_MAX : int(s->playLength));
}

// Whether the mixer plays the voice along the control-period slopes (envelope or tremolo
// running) rather than at its constant amplitudes.
bool HasControlUpdates(const VoiceState& v) { return v.EnvRate != 0 || v.TremoloRate != 0; }

// A step (20.12 units, as a double) with 32 fraction bits, rounded, within 1 ... the
// sample's largest step.
int64_t FineStepMagnitude(double step, const InstrumentSample* s) {
  const int64_t one = int64_t(1) << velmo::kFineExtraBits;
  const int64_t limit = int64_t(MaxStep(s)) << velmo::kFineExtraBits;
  const double fine = step * double(one);
  if (!(fine >= double(one))) return one;
  if (fine >= double(limit)) return limit;
  return int64_t(std::floor(fine + 0.5));
}

// The amplitudes the mixer plays on each side for the voice's pan mode: the constant
// ones, or where the control-period slopes have got to.
void AudibleAmps(const VoiceState& v, int& left, int& right) {
  const bool moving = HasControlUpdates(v);
  const int l = moving ? v.LeftStart : v.LeftAmp, r = moving ? v.RightStart : v.RightAmp;
  switch (v.PanMode) {
    case PanModePanned:
      left = l, right = r;
      break;
    case PanModeLeft:
      left = l, right = 0;
      break;
    case PanModeRight:
      left = 0, right = l;
      break;
    default:
      left = right = l;
      break;
  }
}

// The control-period interpolation held at the current amplitudes.
void SettleAmplitudes(VoiceState& v) {
  v.LeftSlope = v.RightSlope = 0;
  v.LeftStart = v.LeftAmp;
  v.RightStart = v.RightAmp;
}

// Envelope and tremolo multiplier by the voice's amplitude mode.
double Multiplier(const VoiceState& v) {
  double m = 1.0;
  if (v.AmpMode & AmpEnvelope) m = VolumeTable[size_t(std::clamp(v.EnvVolume >> 19, 0, 255))];
  if (v.AmpMode & AmpTremolo) m *= v.TremoloFactor;
  return m;
}

// Sweep of a modulator: the depth fades in while the sum climbs to 65536.
int SweptDepth(int depth, int& sweep, int& sweepSum) {
  if (sweep == 0) return depth;
  sweepSum += sweep;
  if (sweepSum < 65536) return int(int64_t(depth) * sweepSum / 65536);
  sweep = 0;
  return depth;
}

}  // namespace

bool IsDrumChannel(int channel) { return (DrumChannelMask & ChannelBit(channel)) != 0; }

double ComputeChannelGain(const ChannelState& c, const PortState& p) {
  return double(c.Volume + 1) * double(c.Expression + 1) * double(p.MasterVolume + 1) / 268435456.0;
}

int PanClass(int pan) {
  if (pan <= 2) return PanModeLeft;
  if (pan >= 125) return PanModeRight;
  if (pan >= 63 && pan <= 65) return PanModeCentre;
  return PanModePanned;
}

int DrumClassTable(int drumSet) {
  switch (drumSet) {
    case 0:
    case 1:
    case 8:
    case 9:
    case 10:
    case 11:
    case 15:
    case 16:
    case 17:
    case 18:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 32:
    case 40:
      return 1;
    case 48:
      return 2;
    case 127:
      return 3;
    default:
      return 0;
  }
}

int DrumExclusiveClass(int table, int key) {
  if (table == 0) return 0;
  switch (key) {
    case 13:
    case 14:
      return 1;
    case 17:
    case 18:
      return 2;
    case 42:
    case 44:
    case 46:
      return table == 2 ? 0 : 3;
    case 27:
    case 28:
    case 29:
      return table == 2 ? 3 : 0;
    case 71:
    case 72:
      return 4;
    case 73:
    case 74:
      return table == 3 ? 0 : 5;
    case 78:
    case 79:
      return table == 3 ? 0 : 6;
    case 80:
    case 81:
      return table == 3 ? 0 : 7;
    default:
      return 0;
  }
}

LoadedInstrument* FindBankInstrument(const BankSet& set, int bank, int entry) {
  if (entry < 0 || entry > 127) return nullptr;
  // In real-time play the loader thread fills entries while notes come in.
  if (bank >= 0 && bank < 128 && set.banks[bank]) {
    LoadedInstrument* inst = EntryInstrument(set.banks[bank][entry]);
    if (IsLoadedInstrument(inst)) return inst;
  }
  LoadedInstrument* inst = EntryInstrument(set.bank0[entry]);
  return IsLoadedInstrument(inst) ? inst : nullptr;
}

// ---- note-on -------------------------------------------------------------------------

void SynthState::NoteOn(const PlayEvent& event) {
  const int c = event.channel, key = event.data1;
  if (c >= kChannels || key > 127) return;
  const ChannelState& ch = Channels[c];
  const int classTable = IsDrumChannel(c) ? DrumClassTable(ch.Program) : 0;
  const int keyClass = DrumExclusiveClass(classTable, key);

  VoiceState* const top = std::min(HighestVoice, VoiceTable + kVoiceTable - 1);
  VoiceState* lowestFree = nullptr;
  int repeats = 0;
  for (VoiceState* v = top; v >= VoiceTable; --v) {
    if (v->Status == VoiceFree) {
      lowestFree = v;
      continue;
    }
    if (v->Channel != c) continue;
    if (v->Note == key) {
      if (IsKeyDown(v->Status)) ++repeats;
      v->Cut();
    } else if (ch.Mono || (keyClass != 0 && DrumExclusiveClass(classTable, v->Note) == keyClass)) {
      v->Cut();
    }
  }

  const int limit = std::clamp(Voices, 1, kVoiceTable);
  VoiceState* voice = lowestFree ? lowestFree : top + 1;
  if (voice - VoiceTable >= limit) {
    // Steal the quietest released voice; the later one of equals.
    voice = nullptr;
    int quietest = 0;
    for (VoiceState* v = VoiceTable; v < VoiceTable + limit; ++v) {
      if (!IsStealable(v->Status)) continue;
      const int level = v->PanMode == PanModePanned ? std::max(v->LeftAmp, v->RightAmp) : v->LeftAmp;
      if (!voice || level <= quietest) voice = v, quietest = level;
    }
    if (!voice) return;
    voice->Status = VoiceFree;
    voice->PendingNoteOns = 0;
  }

  voice->Channel = c;
  voice->NoteOnTime = event.time;
  voice->Note = key;
  voice->Velocity = event.data2;
  if (!StartVoice(voice)) return;
  voice->PendingNoteOns = repeats;
  if (voice > HighestVoice) HighestVoice = voice;
}

// ---- voice start ---------------------------------------------------------------------------

namespace {

// The instrument a note of the channel plays: the drum set's entry for the key on a drum
// channel, the default instrument for program -1, else the tone bank's program.
LoadedInstrument* NoteInstrument(const SynthState& s, const ChannelState& ch, bool drum, int key) {
  if (drum) return FindBankInstrument(s.DrumSets, ch.Program, key);
  if (ch.Program == -1) return s.DefaultInstrument;
  return FindBankInstrument(s.ToneBanks, ch.Bank, ch.Program);
}

// The note's frequency, moved by the channel's tuning when it is not centred.
int TunedFrequency(ChannelState& ch, int pitchKey) {
  int frequency = NoteFrequency[size_t(pitchKey)];
  if (ch.FineTune != 64 || ch.CoarseTune != 64) {
    if (ch.TuneFactor == 0)
      ch.TuneFactor = PitchFactor((ch.CoarseTune - 64) * 8192 + (ch.FineTune - 64) * 128);
    frequency = TruncateSaturate(frequency * ch.TuneFactor);
  }
  return frequency;
}

// The only sample, the forced one, the first whose range holds the frequency, or the one
// whose root lies nearest (the first of equals).
InstrumentSample* ChooseSample(LoadedInstrument* inst, int frequency) {
  const int count = inst->sampleCount;
  if (count == 1) return inst->samples;
  // One read, so the bound checked is the index used.
  if (const int forced = ForcedSampleIndex; forced >= 0 && forced < count) return inst->samples + forced;
  const uint32_t f = uint32_t(frequency);
  for (int i = 0; i < count; ++i)
    if (inst->samples[i].lowFrequency <= f && f <= inst->samples[i].highFrequency) return inst->samples + i;
  InstrumentSample* nearest = nullptr;
  int64_t distance = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t d = std::llabs(int64_t(inst->samples[i].rootFrequency) - frequency);
    if (!nearest || d < distance) nearest = inst->samples + i, distance = d;
  }
  return nearest;
}

// Louder away from key 90, the level the samples were balanced at; drum power lifts the
// lower drum keys.
double StartSampleVolume(const InstrumentSample* sample, int pitchKey, bool drum) {
  double volume = double((pitchKey - 90) * (pitchKey - 90) + 13728) * sample->volume * 0.00007284382284382284;
  if (Engine.Params.DrumPower && drum && pitchKey < 72) volume = volume * kDrumPower[pitchKey / 12] / 16;
  return volume;
}

// Without a channel pan the instrument's key pan or the sample's own; with one, the
// channel pan moved by the key pan on a tone channel, by the sample's pan on a drum channel.
int StartPan(const ChannelState& ch, const LoadedInstrument* inst, const InstrumentSample* sample,
             int pitchKey, bool drum) {
  const int slope = inst->keyPanSlope;
  const int keyPan = int((int64_t(pitchKey) * slope + inst->keyPanOffset) >> 16);
  int pan;
  if (ch.Pan == -1)
    pan = slope != 0 ? keyPan : sample->pan;
  else if (!drum)
    pan = slope != 0 ? ch.Pan + (keyPan / 8 - 8) : ch.Pan;
  else
    pan = ch.Pan + sample->pan - 64;
  return std::clamp(pan, 0, 127);
}

// From the first value, with no ramp, slope or amplitude left from the voice's last note.
void ResetPlayback(VoiceState* v) {
  v->PanMode = PanModeUnset;
  v->Position = v->PositionFraction = 0;
  v->Step = v->StepCorrection = 0;
  v->LeftAmp = v->RightAmp = 0;
  v->LeftSlope = v->RightSlope = v->LeftStart = v->RightStart = 0;
  v->RampLeft = v->RampLeftStep = v->RampRight = v->RampRightStep = v->RampRemaining = 0;
}

// Tremolo from the sample; vibrato from the modulation wheel when it is turned, else
// from the sample.
void StartModulators(VoiceState* v, const ChannelState& ch, const InstrumentSample* sample) {
  v->TremoloSweepSum = 0;
  v->TremoloPhase = 0x6000;  // the sine's lowest point: the factor starts at 1.0
  v->TremoloSweep = sample->tremoloSweepStep;
  v->TremoloRate = sample->tremoloRateStep;
  v->TremoloFactor = 1.0;

  v->VibratoSource = ch.Modulation;
  if (ch.Modulation != 0) {
    v->VibratoSweep = 0;
    v->VibratoRate = kWheelVibratoRate;
    v->VibratoDepth = ch.Modulation << 6;
    v->VibratoPeriod = WheelVibratoPeriod();
  } else {
    v->VibratoPeriod = sample->vibratoRateStep;
    v->VibratoSweep = sample->vibratoSweepStep;
    v->VibratoRate = sample->vibratoScale;
    v->VibratoDepth = sample->vibratoDepth;
  }
  v->VibratoSweepSum = 0;
  v->VibratoPhase = 0;
  v->VibratoCountdown = v->VibratoPeriod;
}

}  // namespace

int SynthState::StartVoice(VoiceState* v) {
  ChannelState& ch = Channels[v->Channel];
  const int key = v->Note;
  const bool drum = IsDrumChannel(v->Channel);

  LoadedInstrument* inst = NoteInstrument(*this, ch, drum, key);
  if (!inst || !inst->samples || inst->sampleCount <= 0) return 0;
  // A configured fixed note plays every key at that pitch.
  const int fixed = inst->samples[0].note;
  const int pitchKey = (fixed > 0 && fixed < 128) ? fixed : key;
  v->Frequency = TunedFrequency(ch, pitchKey);
  InstrumentSample* sample = ChooseSample(inst, v->Frequency);
  v->Sample = sample;

  const bool untuned = ch.FineTune == 64 && ch.CoarseTune == 64;
  v->DirectPlay = untuned ? sample->directPlay : 0;
  v->Status = VoiceKeyDown;

  if (ch.VelocityOffset != 64) v->Velocity = std::clamp(v->Velocity + ch.VelocityOffset - 64, 0, 127);
  v->VelocityFactor = v->Velocity + 1;
  v->SampleVolume = StartSampleVolume(sample, pitchKey, drum);
  v->Pan = StartPan(ch, inst, sample, pitchKey, drum);

  ResetPlayback(v);
  StartModulators(v, ch, sample);
  v->UpdateFrequency();

  if (sample->modes & kModeEnvelope) {
    v->EnvStage = 0;
    v->NextEnvelopeStage();
  } else {
    v->EnvRate = 0;
    v->EnvPhase = 0;
  }

  v->ControlCountdown = 0;
  // An envelope without any level ends at once and frees the voice; nothing to set up.
  if (v->Status != VoiceFree) v->UpdateAmplitude();
  return 1;
}

// ---- pitch and loudness ------------------------------------------------------------------

void VoiceState::UpdateFrequency() {
  ChannelState& ch = Engine.State.Channels[Channel];
  double d = Frequency;
  if (ch.PitchBend != 8192) {
    if (ch.BendFactor == 0) {
      const int bend = ch.PitchBend - 8192;
      const int g = ch.BendRange >= 64 ? bend * (ch.BendRange - 64) : bend / (64 - ch.BendRange);
      ch.BendFactor = PitchFactor(g);
    }
    DirectPlay = 0;
    d *= ch.BendFactor;
  } else if (VibratoPeriod != 0) {
    DirectPlay = 0;
  }
  d *= Sample->step;
  BaseStep = d;
  // Within 1 ... the sample's largest step; a backward-running loop stays backward.
  const int64_t magnitude = FineStepMagnitude(d, Sample);
  SetFineStep(Step < 0 ? -magnitude : magnitude);
}

void VoiceState::SetFineStep(int64_t fine) {
  const int64_t magnitude = fine < 0 ? -fine : fine;
  // The 20.12 view is the rounded step; the correction keeps what rounding dropped.
  const int64_t half = int64_t(1) << (velmo::kFineExtraBits - 1);
  const int64_t rounded = std::max<int64_t>((magnitude + half) >> velmo::kFineExtraBits, 1);
  Step = int(fine < 0 ? -rounded : rounded);
  StepCorrection = int(magnitude - (rounded << velmo::kFineExtraBits));
}

void VoiceState::UpdateAmplitude() {
  const SynthState& s = Engine.State;
  const ChannelState& ch = s.Channels[Channel];
  const double x = ch.ChannelGain * VelocityFactor;
  double a = (0.37 * x + 0.63) * x * SampleVolume * s.AmpFactor;

  const int cls = Engine.Params.ChannelShift ? PanClass(Pan) : PanModeCentre;
  if (cls == PanModeLeft || cls == PanModeRight) a *= 1.44;
  const int envelope = HasEnvelope(*this) ? AmpEnvelope : 0;
  const int tremolo = TremoloRate != 0 ? AmpTremolo : 0;

  double left = a;
  if (cls == PanModePanned) {
    const double total = a * 2 * (1 - std::abs(2 * Pan - 127) / 127.0 * 0.28);
    RightFactor = total * Pan / 127;
    left = total - RightFactor;
    if (PanMode != PanModePanned) {
      PanMode = PanModePanned;
      AmpMode = AmpSeparateRight | envelope | tremolo;
    }
  } else {
    RightFactor = 0;
    if (cls != PanMode) {
      PanMode = cls;
      AmpMode = envelope | tremolo;
    }
  }
  LeftFactor = left;
  const double m = Multiplier(*this);
  LeftAmp = TruncateSaturate(m * LeftFactor);
  if (AmpMode & AmpSeparateRight) RightAmp = TruncateSaturate(m * RightFactor);
}

void VoiceState::RampAmplitude() {
  int oldLeft, oldRight, newLeft, newRight;
  AudibleAmps(*this, oldLeft, oldRight);
  UpdateAmplitude();
  // The ramp leads into the new amplitudes: a moving voice holds them until its next
  // control update sets out from there, so the slopes do not keep heading for the old ones.
  LeftStart = LeftAmp;
  RightStart = RightAmp;
  LeftSlope = RightSlope = 0;
  AudibleAmps(*this, newLeft, newRight);
  SetRamp(velmo::Saturate32(int64_t(newLeft) - oldLeft), velmo::Saturate32(int64_t(newRight) - oldRight),
          Engine.Params.VolumeRampRate);
}

void VoiceState::SetRamp(int leftChange, int rightChange, int pace) {
  const bool stereo = Engine.Params.ChannelShift != 0;
  // 16.16 accumulators: the products leave 32 bits for loud voices.
  const int64_t left = velmo::Saturate32(int64_t(RampLeft) + int64_t(leftChange) * 65536);
  const int64_t right =
      stereo ? velmo::Saturate32(int64_t(RampRight) + int64_t(rightChange) * 65536) : RampRight;
  const int64_t leftSize = std::llabs(left), rightSize = stereo ? std::llabs(right) : 0;
  const int64_t larger = std::max(leftSize, rightSize);
  const int64_t s = int64_t(pace) * ((larger + (int64_t(1) << 29)) >> 13);
  if (s > 0 && s < larger) {
    RampLeft = int(left);
    RampRight = int(right);
    RampRemaining = int(larger / s);
    if (leftSize >= rightSize) {
      RampLeftStep = int(left < 0 ? -s : s);
      RampRightStep = stereo ? int(right / RampRemaining) : 0;
    } else {
      RampRightStep = int(right < 0 ? -s : s);
      RampLeftStep = int(left / RampRemaining);
    }
    return;
  }
  // Small enough to take at once.
  RampLeft = RampLeftStep = RampRight = RampRightStep = RampRemaining = 0;
  LeftSlope = RightSlope = 0;
  LeftStart = LeftAmp;
  RightStart = RightAmp;
}

// ---- release, hold and cut -----------------------------------------------------------------

void VoiceState::Release() {
  if (!IsSounding(Status)) return;
  const ChannelState& ch = Engine.State.Channels[Channel];
  if (ch.Sustain < 64) {
    if (Status == VoiceSostenutoHeld) {
      Status = VoiceSostenutoReleased;  // the sostenuto pedal keeps it until it is lifted
      return;
    }
    Status = VoiceReleasing;
    if (HasEnvelope(*this)) {
      EnvStage = 3;
      NextEnvelopeStage();
    }
    return;
  }
  if (Status != VoiceReleasing) {
    Status = VoiceSustained;
    return;
  }
  // Pressing the pedal again catches a releasing voice still above its sustain level.
  if (HasEnvelope(*this) && int64_t(Sample->envelope[2].offset) < EnvVolume) {
    Status = VoiceSustained;
    EnvStage = 2;
    NextEnvelopeStage();
  }
}

void VoiceState::Cut() {
  int left, right;
  AudibleAmps(*this, left, right);
  LeftAmp = RightAmp = 0;
  SetRamp(-left, -right, Engine.Params.CutRampRate);
  if (RampRemaining > 0) {
    Status = VoiceCut;
  } else {
    Status = VoiceFree;
    PendingNoteOns = 0;
  }
}

// ---- modulation wheel and pressure ---------------------------------------------------------

void VoiceState::ApplyModulation(int value, int fromWheel) {
  bool vibrato;
  if (fromWheel) {
    if (VibratoSource == -1) return;  // pressure owns the vibrato
    vibrato = true;
  } else {
    // Pressure bends sustaining sounds and makes decaying ones louder.
    vibrato = HasEnvelope(*this) && std::max(Sample->envelope[0].offset, Sample->envelope[1].offset) / 8 <
                                        Sample->envelope[2].offset;
  }
  if (!vibrato) {
    VelocityFactor = (5.0 * value + 2048) * (Velocity + 1) / 2048;
    RampAmplitude();
    return;
  }
  VibratoSource = value == 0 ? 0 : (fromWheel ? 1 : -1);
  if (value > 0) {
    VibratoDepth = value << 6;
    VibratoRate = kWheelVibratoRate;
    VibratoPeriod = WheelVibratoPeriod();
  } else {
    VibratoDepth = Sample->vibratoDepth;
    VibratoPeriod = Sample->vibratoRateStep;
    VibratoRate = Sample->vibratoScale;
    if (VibratoPeriod == 0) UpdateFrequency();
  }
  // Unchanged data is played without the vibrato step, so a vibrato ends direct play.
  if (VibratoPeriod != 0) DirectPlay = 0;
  VibratoSweep = 0;
  VibratoCountdown = 0;
}

// ---- envelope --------------------------------------------------------------------------------

int VoiceState::NextEnvelopeStage() {
  const InstrumentSample* smp = Sample;
  const bool tremolo = TremoloRate != 0;
  int s = EnvStage;
  int phase;
  for (;;) {
    if (s > 5) {
      // The cut ramps from what sounds: a voice whose control updates had ended plays its
      // constant amplitudes, so the cut has to read them before EnvRate says otherwise.
      Cut();
      if (EnvRate == 0) EnvRate = smp->envelope[3].rate;
      return 1;
    }
    if (s == 0) EnvVolume = 0, EnvHold = 0;
    if (s == 3) {
      const bool held = Status == VoiceKeyDown || Status == VoiceSostenutoHeld || Status == VoiceSustained ||
                        Status == VoiceSostenutoReleased;
      if (held && (smp->modes & kModeSustain)) {
        // Held at the sustain level. Tremolo still needs control updates; without it one
        // more update settles the amplitude slopes, then the voice plays at a constant level.
        if (tremolo) {
          EnvRate = 0;
          EnvPhase = 0;
          return 0;
        }
        if (EnvRate != 1) {
          EnvRate = 1;
          EnvPhase = 1;
          return 0;
        }
        if (RampRemaining > 0) return 0;
        EnvPhase = 0;
        ControlCountdown = 0;
        EnvRate = 0;
        // From here the mixer plays the constant amplitudes. The moving ones are brought
        // to them: a release restarts the envelope and a cut before the next pass takes
        // them for the level the voice sounds at (an envelope that never moved has none).
        SettleAmplitudes(*this);
        return 1;
      }
      if (Status == VoiceReleasing && !IsDrumChannel(Channel)) {
        // A released tone starts fading at the next control update, not a period later.
        if (Engine.ControlRatio > 0) ControlCountdown %= Engine.ControlRatio;
        EnvHold = 0;
      }
    }
    EnvStage = s + 1;
    const int target = int(smp->envelope[s].offset);
    if (target == EnvVolume) {
      ++s;
      continue;
    }
    EnvTarget = target;
    EnvRate = smp->envelope[s].rate;
    phase = target > EnvVolume ? 2 : 1;
    break;
  }

  // Higher notes decay sooner: a hold before the decay stage moves, shorter for higher
  // frequencies, and rates that follow the pitch.
  if (s < 3 && smp->decayScaling != 0 && s >= smp->decayScalingStage) {
    if (s == smp->decayScalingStage && IsKeyDown(Status)) {
      const uint32_t hold = Frequency > 0 ? uint32_t(smp->decayScaling) / uint32_t(Frequency) : 0;
      EnvHold = hold > uint32_t(INT32_MAX) ? INT32_MAX : int(hold);
      if (EnvHold >= 1) phase += tremolo ? 4 : 2;
    }
    if (smp->rootFrequency != 0 && Frequency > 0)
      EnvRate = TruncateSaturate(EnvRate * std::pow(double(Frequency) / smp->rootFrequency, 1.0 / 7));
  }
  EnvPhase = phase;
  return 0;
}

namespace {

// The slope that moves an amplitude by change over r frames, truncated toward zero. Most
// updates move it by less than one a frame; they give 0 without a division.
inline int SlopeOver(int64_t change, int r) {
  if (change > -r && change < r) return 0;
  return velmo::Saturate32(change / r);
}

}  // namespace

int VoiceState::UpdateEnvelope() {
  const int ratio = Engine.ControlRatio;
  switch (EnvPhase) {
    case 1:
    case 2: {
      const int64_t next = EnvPhase == 1 ? int64_t(EnvVolume) - EnvRate : int64_t(EnvVolume) + EnvRate;
      if (EnvPhase == 1 ? next <= EnvTarget : next >= EnvTarget) {
        EnvVolume = EnvTarget;
        if (NextEnvelopeStage()) return 0;
      } else {
        EnvVolume = int(next);
      }
      break;
    }
    case 3:
    case 4: {
      EnvPhase -= 2;
      const int left = --EnvHold;
      if (left > 0) {
        // Hold the level for the rest of the hold in one run.
        EnvHold = 0;
        LeftSlope = RightSlope = 0;
        LeftStart = LeftAmp;
        RightStart = RightAmp;
        return velmo::Saturate32(int64_t(left) * ratio);
      }
      break;
    }
    case 5:
    case 6:
      // Held with tremolo: the updates go on, the level stays.
      if (--EnvHold <= 0) EnvPhase -= 4;
      break;
    default:
      break;
  }

  double m = 1.0;
  if (AmpMode & AmpEnvelope) m = VolumeTable[size_t(std::clamp(EnvVolume >> 19, 0, 255))];
  if (AmpMode & AmpTremolo) {
    UpdateTremolo();
    m *= TremoloFactor;
  }
  const int r = ratio > 0 ? ratio : 1;
  const int newLeft = TruncateSaturate(m * LeftFactor);
  LeftSlope = SlopeOver(int64_t(newLeft) - LeftAmp, r);
  LeftStart = velmo::Saturate32(newLeft - int64_t(r) * LeftSlope);
  LeftAmp = newLeft;
  if (AmpMode & AmpSeparateRight) {
    const int newRight = TruncateSaturate(m * RightFactor);
    RightSlope = SlopeOver(int64_t(newRight) - RightAmp, r);
    RightStart = velmo::Saturate32(newRight - int64_t(r) * RightSlope);
    RightAmp = newRight;
  }
  return ratio;
}

// ---- tremolo and vibrato ---------------------------------------------------------------------

int VoiceState::UpdateTremolo() {
  const int depth = SweptDepth(Sample->tremoloDepth, TremoloSweep, TremoloSweepSum);
  TremoloPhase = (TremoloPhase + TremoloRate) & 0x7FFF;
  TremoloFactor = 1 - depth * SineTableF[TremoloPhase >> 5];
  return TremoloPhase;
}

int64_t VoiceState::UpdateVibrato() {
  const int depth = SweptDepth(VibratoDepth, VibratoSweep, VibratoSweepSum);
  VibratoPhase = (VibratoPhase + VibratoRate) & 0x7FFF;
  const int s = SineTable[VibratoPhase >> 5];
  // Rounded with the fine step's bits: a truncated step would pull the vibrato's centre
  // below the note.
  return FineStepMagnitude(FineBend(int((int64_t(depth) * s) >> 21)) * BaseStep, Sample);
}

VELMO_ENGINE_END
