// Placeholders for engine functions whose modules are still being written, so every
// build links meanwhile. Each block goes away when its module lands.
#include <cstring>

#include "lowpass.h"
#include "mapped_file.h"
#include "midi_file_info.h"
#include "play_mode.h"
#include "resampler.h"
#include "synth_engine.h"

// ==== player: state, rates, player thread ====================================================

// ==== files: search path, archives, play-list writer, configuration =========================

// ==== patches: settings ======================================================================
void SynthEngine::LoadSettings() {}
void SynthEngine::SaveSettings() {}

// ==== midi: reading files ====================================================================
int LoadMidiFile(const char*, MidiFileInfo*, int) { return 0; }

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
CPlayMode* CurrentPlayMode;
CPlayMode* OutputModeTable[1];
void CPlayMode::GetLevel(int out[2]) { out[0] = out[1] = 0; }
