// The mixing pass: voices into the dry mix or the send slots, then the slots' effects.
#include "engine/dsp/voice_mixer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/numeric.h"
#include "engine/dsp/mix_kernels.h"
#include "engine/dsp/send_effects.h"

VELMO_ENGINE_BEGIN

namespace {

inline void FreeVoice(VoiceState* v) {
  v->Status = VoiceFree;
  v->PendingNoteOns = 0;
}

// The voice's output sides during an anti-click ramp, by pan mode: the amplitude it would
// have without the ramp (start + slope × i) less accumulator / 65536, the accumulator
// moving by its step each frame (SetRamp gives the step the accumulator's sign, so it runs
// to 0). `moving` selects the control-period interpolation instead of the constant
// amplitudes. A silent side still plays its accumulator, so a pan change ramps out.
void MixRamp(const MixKernels& k, int32_t* dst, const int16_t* src, int n, VoiceState* v, bool stereo,
             bool moving) {
  const int32_t leftStart = moving ? v->LeftStart : v->LeftAmp;
  const int32_t leftSlope = moving ? v->LeftSlope : 0;
  RampLine left{leftStart, leftSlope, v->RampLeft, v->RampLeftStep};
  if (!stereo) {
    k.rampMono(dst, src, n, left);
    v->RampLeft = left.accumulator;
    return;
  }
  RampLine right{leftStart, leftSlope, v->RampRight, v->RampRightStep};
  switch (v->PanMode) {
    case PanModePanned:
      right.start = moving ? v->RightStart : v->RightAmp;
      right.slope = moving ? v->RightSlope : 0;
      break;
    case PanModeLeft:
      right.start = right.slope = 0;
      break;
    case PanModeRight:
      left.start = left.slope = 0;
      break;
    default:
      break;
  }
  k.rampStereo(dst, src, n, left, right);
  v->RampLeft = left.accumulator;
  v->RampRight = right.accumulator;
}

void EndRampIfDone(VoiceState* v, int mixed) {
  v->RampRemaining -= mixed;
  if (v->RampRemaining <= 0) {
    v->RampRemaining = 0;
    v->RampLeft = v->RampRight = 0;
    v->RampLeftStep = v->RampRightStep = 0;
  }
}

// The voice at the constant amplitudes left and right (right only where the pan mode
// plays both sides apart).
void MixLevel(const MixKernels& k, int32_t* dst, const int16_t* src, int n, const VoiceState* v, bool stereo,
              int32_t left, int32_t right) {
  if (!stereo) return k.mixMono(dst, src, n, left);
  switch (v->PanMode) {
    case PanModePanned:
      return k.mixStereo(dst, src, n, left, right);
    case PanModeLeft:
      return k.mixSide(dst, src, n, left);
    case PanModeRight:
      return k.mixSide(dst + 1, src, n, left);
    default:
      return k.mixStereo(dst, src, n, left, left);
  }
}

void MixConstant(const MixKernels& k, int32_t* dst, const int16_t* src, int n, const VoiceState* v,
                 bool stereo) {
  MixLevel(k, dst, src, n, v, stereo, v->LeftAmp, v->RightAmp);
}

void MixMoving(const MixKernels& k, int32_t* dst, const int16_t* src, int n, const VoiceState* v,
               bool stereo) {
  // A control update that moves an amplitude by less than one per frame of the period
  // gives it no slope, and quiet or slowly moving envelopes mostly play such periods: the
  // constant mix adds the same products without the moving lanes.
  const bool rightMoves = stereo && v->PanMode == PanModePanned && v->RightSlope != 0;
  if (v->LeftSlope == 0 && !rightMoves) return MixLevel(k, dst, src, n, v, stereo, v->LeftStart, v->RightStart);
  if (!stereo) return k.slopeMono(dst, src, n, v->LeftStart, v->LeftSlope);
  switch (v->PanMode) {
    case PanModePanned:
      return k.slopeStereo(dst, src, n, v->LeftStart, v->LeftSlope, v->RightStart, v->RightSlope);
    case PanModeLeft:
      return k.slopeSide(dst, src, n, v->LeftStart, v->LeftSlope);
    case PanModeRight:
      return k.slopeSide(dst + 1, src, n, v->LeftStart, v->LeftSlope);
    default:
      return k.slopeStereo(dst, src, n, v->LeftStart, v->LeftSlope, v->LeftStart, v->LeftSlope);
  }
}

// The rest of a voice that was cut: its ramp to silence, then it is free.
void MixCutRamp(const MixKernels& kernels, int32_t* dst, const int16_t* src, int n, VoiceState* v,
                bool stereo) {
  const int k = std::min(n, v->RampRemaining);
  if (k > 0) MixRamp(kernels, dst, src, k, v, stereo, false);
  EndRampIfDone(v, std::max(k, 0));
  if (v->RampRemaining == 0) FreeVoice(v);
}

}  // namespace

void MixVoice(int32_t* destination, VoiceState* v, int n) {
  const bool stereo = Engine.Params.ChannelShift != 0;
  const int shift = stereo ? 1 : 0;
  if (n <= 0) return;
  const MixKernels& kernels = ActiveMixKernels();

  if (v->Status == VoiceCut) {
    int k = std::min(v->RampRemaining, n);
    if (k <= 0) {
      EndRampIfDone(v, 0);
      FreeVoice(v);
      return;
    }
    const int16_t* src = v->Resample(&k);
    if (k > 0) MixRamp(kernels, destination, src, k, v, stereo, false);
    EndRampIfDone(v, k);
    if (v->RampRemaining == 0) FreeVoice(v);
    return;
  }

  int count = n;
  const int16_t* src = v->Resample(&count);
  bool control = v->EnvRate != 0 || v->TremoloRate != 0;
  int done = 0;
  while (done < count) {
    int len = count - done;
    int32_t* dst = destination + (size_t(done) << shift);
    const int16_t* in = src + done;
    if (control && v->ControlCountdown <= 0) {
      // A voice whose sample has just ended plays its last values at the amplitude it
      // reached; it takes no further control updates.
      if (v->Status == VoiceFree) {
        control = false;
        continue;
      }
      const int next = v->UpdateEnvelope();
      if (next <= 0) {
        control = false;
        if (v->Status == VoiceCut) return MixCutRamp(kernels, dst, in, len, v, stereo);
        if (v->Status == VoiceFree) return;  // cut without a ramp
        continue;
      }
      v->ControlCountdown = next;
    }
    if (control) len = std::min(len, v->ControlCountdown);
    if (v->RampRemaining > 0) {
      len = std::min(len, v->RampRemaining);
      MixRamp(kernels, dst, in, len, v, stereo, control);
      EndRampIfDone(v, len);
    } else if (control) {
      MixMoving(kernels, dst, in, len, v, stereo);
    } else {
      MixConstant(kernels, dst, in, len, v, stereo);
    }
    if (control) {
      v->ControlCountdown -= len;
      v->LeftStart += v->LeftSlope * len;
      v->RightStart += v->RightSlope * len;
    }
    done += len;
  }
}

void SynthEngine::MixVoices(int n) {
  PlayParams& p = Params;
  SynthState& s = State;
  const int shift = p.ChannelShift ? 1 : 0;
  // Song time moves on by what was asked for even when frames cannot be mixed, so that
  // the event loop always advances; the pass never runs past the end of the mix buffer.
  SampleTime += uint32_t(std::max(n, 0));
  const int used = p.MixStart && p.MixWrite ? int((p.MixWrite - p.MixStart) >> shift) : 0;
  n = std::clamp(n, 0, velmo::Build::kMaxChunk - std::clamp(used, 0, velmo::Build::kMaxChunk));
  if (n == 0 || !p.MixWrite) return;
  std::memset(p.MixWrite, 0, sizeof(int32_t) * (size_t(n) << shift));

  // Per pass and channel: 0 not seen yet, else where its voices go.
  int32_t* destination[kChannels] = {};
  const int fed = p.TailCount + 1;
  VoiceState* const first = s.FirstVoice();
  VoiceState* const top = std::min(s.HighestVoice, first + kVoiceTable - 1);
  VoiceState* highest = s.NoVoice();
  int mixed = 0;

  for (VoiceState* v = first; v <= top; ++v) {
    if (v->Status == VoiceFree) continue;
    highest = v;
    ++mixed;
    const int c = v->Channel;
    if (unsigned(c) >= unsigned(kChannels)) {
      MixVoice(p.MixWrite, v, n);
      continue;
    }
    if (!destination[c]) {
      ChannelState& channel = s.Channels[c];
      PortState& port = s.Ports[c / 16];
      const bool sends = (p.Reverb && channel.ReverbSend != 0 && port.ReverbLevel != 0) ||
                         (p.Chorus && channel.ChorusSend != 0 && port.ChorusLevel != 0);
      destination[c] = p.MixWrite;
      if (sends) {
        const uint8_t key[8] = {uint8_t(port.ReverbType),     uint8_t(port.ReverbLevel),
                                uint8_t(port.ReverbTime),     uint8_t(channel.ReverbSend),
                                uint8_t(port.ChorusType),     uint8_t(port.ChorusLevel),
                                uint8_t(port.ChorusFeedback), uint8_t(channel.ChorusSend)};
        int current = unsigned(channel.SlotIndex) < unsigned(kChannels) ? channel.SlotIndex : c;
        int chosen = -1;
        const SendSlot& own = p.SendSlots[current];
        if (own.age != 0 && std::memcmp(own.key, key, 8) == 0) chosen = current;
        for (int i = 0; chosen < 0 && i < kChannels; ++i)
          if (p.SendSlots[i].age != 0 && std::memcmp(p.SendSlots[i].key, key, 8) == 0) chosen = i;
        for (int i = 0; chosen < 0 && i < kChannels; ++i)
          if (p.SendSlots[i].age == 0) chosen = i;
        if (chosen < 0) chosen = own.age == fed ? c : current;
        channel.SlotIndex = chosen;
        SendSlot& slot = p.SendSlots[chosen];
        std::memcpy(slot.key, key, 8);
        if (slot.age != fed) {
          slot.channel = c;
          if (slot.age == 0 && slot.delay) {
            const int frames = DelayLookahead(p, port);
            std::memset(slot.delay + (size_t(slot.writePosition) << shift), 0,
                        sizeof(int32_t) * (size_t(frames) << shift));
          }
          slot.age = fed;
          if (slot.buffer) std::memset(slot.buffer, 0, sizeof(int32_t) * (size_t(n) << shift));
        }
        if (slot.buffer) destination[c] = slot.buffer;
      }
    }
    MixVoice(destination[c], v, n);
  }

  s.HighestVoice = highest;
  if (mixed > s.PeakVoices) s.PeakVoices = mixed;
  RunSendSlots(*this, n);
}

VELMO_ENGINE_END
