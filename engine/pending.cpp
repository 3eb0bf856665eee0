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

// ==== patches: settings ======================================================================
void SynthEngine::LoadSettings() {}
void SynthEngine::SaveSettings() {}
int SynthState::LoadMarkedInstruments() { return 0; }
void SynthState::ReleaseAllInstruments() {}
LoadedInstrument* SynthState::LoadDefaultInstrument() { return nullptr; }
void SynthState::ReleaseDefaultInstrument() {}

// ==== midi: reading files ====================================================================
int LoadMidiFile(const char*, MidiFileInfo*, int) { return 0; }
void SetDrumChannel(int channel, int on) {
  DrumChannelMask = on ? ChannelMask(DrumChannelMask | ChannelBit(channel))
                       : ChannelMask(DrumChannelMask & ~ChannelBit(channel));
}
int ApplyBankDrumSwitch(int mode, int channel, int bank) {
  if (mode == Xg) return SetDrumChannel(channel, bank == 126 || bank == 127), bank == 126 || bank == 127;
  if (mode != Gm2) return 0;
  if (bank == 120 || bank == 121) SetDrumChannel(channel, bank == 120);
  return 1;
}
int MapDrumProgram(int mode, int p) {
  if (mode != Xg || p < 33 || p > 85) return p;
  return p == 33                                      ? 32
         : (p == 40 || p == 41 || p == 82 || p == 85) ? 40
         : p == 48                                    ? 48
         : (p == 57 || p == 81 || p == 84)            ? 1
                                                      : 0;
}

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
