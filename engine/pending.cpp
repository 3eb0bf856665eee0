// Placeholders for engine functions whose modules are still being written, so every
// build links meanwhile. Each block goes away when its module lands.
#include <cstring>

#include "lowpass.h"
#include "mapped_file.h"
#include "midi_file_info.h"
#include "play_mode.h"
#include "resampler.h"
#include "send_effects.h"
#include "synth_engine.h"

// ==== player: state, rates, player thread ====================================================
int SynthEngine::Init(void*, const char*, const char*) { return 0; }
void SynthEngine::Free() {}
int SynthEngine::PrepareToPlay() { return 1; }
void PlayParams::SetRate(int, int, int) {}
int PlayParams::AllocMixBuffers() { return 0; }
void PlayParams::FreeMixBuffers() {}
void PlayParams::SetupRates() {}
int SineTable[1024];
double SineTableF[1024];
void InitSineTables() {}
void SynthEngine::PlayListLoop() {}
bool SynthEngine::IsCurrentIndexValid() const { return false; }
int SynthEngine::PlayFile(const char*, int) { return -1; }
int SynthEngine::PlaySong(MidiFileInfo*) { return 13; }
int SynthEngine::ComputeSamples(int) { return 0; }
int SynthEngine::HandleControl() { return 0; }
void SynthEngine::SkipTo(uint32_t) {}
int SynthEngine::PlayEndOfSong() { return 13; }
void SynthEngine::WaitPastStartPosition(int, int) {}
void SynthState::ComputeAutoGain(const MidiFileInfo*) {}
int PickRandomIndex(ShuffleTable*) { return 0; }
uint32_t PlayerThreadProc(void*) { return 0; }

// ==== runtime: heap, threads, lists, text files, messages ====================================
void* MemAlloc(size_t size) { return ::operator new(size); }
void* MemCalloc(size_t count, size_t size) { return std::memset(::operator new(count * size), 0, count * size); }
void MemFree(void* p) { ::operator delete(p); }
void* MemAllocReported(size_t size) { return MemAlloc(size); }
ThreadHandle StartThread(ThreadRoutine, void*, int) { return nullptr; }
void WaitThreadExit(ThreadHandle, int) {}
char** StringList::InitSlots(int) { return nullptr; }
const char* StringList::SetAt(int, const char*) { return nullptr; }
void StringList::Add(const char*) {}
void StringList::Assign(const StringList&) {}
void StringList::Clear() {}
char** PlayList::Reset(int) { return nullptr; }
void PlayList::Clear() {}
int TextFile::Open(const char*, int) { return 0; }
int TextFile::Read(void*, int) { return 0; }
int TextFile::ReadLine(char*, size_t) { return 0; }
int TextFile::Write(const void*, int) { return 0; }
int TextFile::WriteText(const char*) { return 0; }
void TextFile::Close() {}
const char* FindLastMbcsChar(const char*, unsigned int) { return nullptr; }
void SynthEngine::Message(int, const char*, ...) {}
void SynthEngine::ErrorBox(const char*) {}
const char* SynthEngine::AppendStatus(const char*) { return StatusText; }
void SynthEngine::UpdateTitle() {}
void SetMessageSink(MessageSink*) {}

// ==== files: search path, archives, play-list writer, configuration =========================
int MappedFile::OpenDiskFile(const char*) { return 0; }
int MappedFile::MapAnonymous(uint32_t) { return 0; }
int MappedFile::OpenArchiveMember(const char*) { return 0; }
int MappedFile::OpenResolved(const char*) { return 0; }
int MappedFile::OpenOnSearchPath(const char*, int) { return 0; }
void MappedFile::Close() {}
int FindEnclosingArchive(const char*, std::string&, std::string&) { return 0; }
int FileExistsOrArchived(const char*, int) { return 0; }
void AddSearchDirectories(const char*) {}
void ClearSearchDirectories() {}
void SetBaseFolder(const char*) {}
int StringList::SaveToFile(const char*) const { return 0; }
int SynthEngine::ParseConfigFile(const char*) { return -1; }
void SynthEngine::FreeConfiguration() {}
int SynthEngine::ReloadConfigIfChanged(const char*, const char*) { return 1; }
double BesselI0(double) { return 1.0; }
int DesignKaiserLowPass(KaiserFilter*, int, double) { return 0; }
void FreeKaiserFilter(KaiserFilter*) {}
void DesignAntiAliasTaps(int16_t taps[21], double) { std::memset(taps, 0, 42); }

// ==== patches: settings ======================================================================
void SynthEngine::LoadSettings() {}
void SynthEngine::SaveSettings() {}
int SynthState::LoadMarkedInstruments() { return 0; }
void SynthState::ReleaseAllInstruments() {}
LoadedInstrument* SynthState::LoadDefaultInstrument() { return nullptr; }
void SynthState::ReleaseDefaultInstrument() {}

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
// The effect-type rows belong to the channel model; this stands in until it lands.
__attribute__((weak)) extern const EffectTypeRow EffectTypeTable[6] = {
    {12000, 104, 64, 80, {}, 5800, 97, 64, 0, {}},  {14000, 105, 64, 56, {}, 6600, 99, 64, 5, {}},
    {16000, 106, 64, 64, {}, 7400, 101, 64, 8, {}}, {21000, 109, 64, 72, {}, 8200, 103, 64, 16, {}},
    {25000, 111, 64, 64, {}, 9000, 105, 64, 64, {}}, {10000, 103, 64, 88, {}, 5000, 95, 64, 112, {}},
};

// ==== output: output modes ===================================================================
CPlayMode* CurrentPlayMode;
CPlayMode* OutputModeTable[1];
void CPlayMode::GetLevel(int out[2]) { out[0] = out[1] = 0; }
