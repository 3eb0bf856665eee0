// Placeholders for engine functions whose modules are still being written, so every
// build links meanwhile. Each block goes away when its module lands.
#include <algorithm>
#include <cstring>

#include "lowpass.h"
#include "mapped_file.h"
#include "midi_file_info.h"
#include "pcm_convert.h"
#include "play_mode.h"
#include "resampler.h"
#include "synth_engine.h"

// ==== player: state, rates, player thread ====================================================

// ==== files: search path, archives, play-list writer, configuration =========================

// ==== midi: reading files ====================================================================

// ==== voices: channel and port model, voices ================================================
int SynthEngine::ApplyEvent(const PlayEvent& e, int sound) {
  if (e.type != EndOfSong) return 0;
  if (sound) return PlayEndOfSong();
  SampleTime = e.time;
  return 13;
}
void SynthState::ResetChannels(int, int) {}
void SynthState::ResetPorts(int, int) {}
void SynthState::SetReverbType(int, int) {}
void SynthState::SetChorusType(int, int) {}
int SynthState::GetChannelInstrumentName(int, char* out) { return out[0] = 0, 0; }
int SynthState::GetChannelLevels(int*) { return 0; }
void SynthState::MarkAllInstruments() {}
void SynthState::NoteOn(const PlayEvent&) {}
int SynthState::StartVoice(VoiceState*) { return 0; }
void VoiceState::Release() {}
void VoiceState::Cut() {}
void VoiceState::ApplyModulation(int, int) {}
void VoiceState::UpdateFrequency() {}
void VoiceState::UpdateAmplitude() {}
void VoiceState::RampAmplitude() {}
void VoiceState::SetRamp(int, int, int) {}
int VoiceState::NextEnvelopeStage() { return 1; }
int VoiceState::UpdateEnvelope() { return 0; }
int VoiceState::UpdateTremolo() { return 0; }
int VoiceState::UpdateVibrato() { return 0; }

// ==== mixer: resampler, mixing, effects, staging ============================================
int16_t* ResampleTable;
const int16_t* VoiceState::Resample(int* n) { return *n = 0, nullptr; }
void SynthEngine::MixVoices(int n) {
  std::memset(Params.MixWrite, 0, sizeof(int32_t) * (size_t(n) << Params.ChannelShift));
  SampleTime += uint32_t(n);
}
void SynthEngine::StageOutput(int n) {
  if (n < 0) n = Params.MixedSamples;
  if (n > 0 && CurrentPlayMode) CurrentPlayMode->Write(Params.MixStart, n);
}
void PlayParams::ResetStaging() {}
void PreResample(InstrumentSample*, int) {}

// ==== output: output modes ===================================================================
// The PCM conversions belong to the mixer's output staging; these stand in until it lands.
void MixToPcm8(uint8_t* out, const int32_t* mix, int count) {
  for (int i = 0; i < count; ++i) out[i] = uint8_t(std::clamp(mix[i] >> 21, -128, 127) ^ 0x80);
}
void MixToPcm16(int16_t* out, const int32_t* mix, int count) {
  for (int i = 0; i < count; ++i)
    out[i] = mix[i] < -0x10000000 ? int16_t(-32768) : mix[i] >= 0x10000000 ? int16_t(32767) : int16_t(mix[i] >> 13);
}
void MixToPcm24(uint8_t* out, const int32_t* mix, int count) {
  for (int i = 0; i < count; ++i) {
    const int32_t x = mix[i];
    const int32_t v = x < -0x10000000 ? -0x800000 : x >= 0x10000000 ? 0x7FFFFF : x >> 5;
    out[3 * i] = uint8_t(v), out[3 * i + 1] = uint8_t(v >> 8), out[3 * i + 2] = uint8_t(v >> 16);
  }
}
