// The one engine state record of a process and the records inside it. Built with its
// defaults before the program starts (InitEngineDefaults), completed by SynthEngine::Init,
// freed by SynthEngine::Free. Shared by the user-interface thread and one engine thread
// (player or real-time render thread): the interface writes only Mailbox while an engine
// thread runs; the fields it reads for display are Relaxed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/build_traits.h"
#include "engine/core/encoding.h"
#include "engine/core/numeric.h"
#include "engine/core/play_event.h"
#include "engine/core/relaxed.h"
#include "engine/runtime/runtime.h"

class LocalEvent;  // platform/kernel

VELMO_ENGINE_BEGIN

struct LoadedInstrument;
struct InstrumentSample;
struct MidiFileInfo;
class CPlayMode;

// ---- play commands and results -------------------------------------------------------
enum PlayCommand : int {
  CmdStop = 3,
  CmdPause = 4,
  CmdPrevious = 5,
  CmdPreviousOrRestart = 6,
  CmdRestart = 7,
  CmdBack1s = 8,
  CmdForward1s = 9,
  CmdNext = 10,
  CmdSeekTo = 11,
  CmdSetAmplification = 12,
};

enum PlayResult : int {
  ResultNotRead = -1,
  ResultContinue = 0,
  ResultStop = 3,
  ResultPrevious = 5,
  ResultNext = 10,
  ResultSeeked = 11,
  ResultSongEnded = 13,
};

// ---- instrument tables -----------------------------------------------------------------
// Marker in BankEntry::instrument: the entry is to be loaded.
#define INSTRUMENT_TO_LOAD (reinterpret_cast<LoadedInstrument*>(~uintptr_t(0)))

struct BankEntry {
  LoadedInstrument* instrument;          // null, a loaded instrument, or INSTRUMENT_TO_LOAD
  char* patchName;                       // heap copy, null when the slot is empty
  int note, amp, pan;                    // -1 when not given
  int loopMode, envelopeMode, tailMode;  // -1 not given, 0 keep, 1 strip

  // The entry's own copy of name (null or empty: no name); the old name is freed. False,
  // with the old name kept, when the copy cannot be had.
  bool SetPatchName(const char* name);
};

enum BankSetKind : int { ToneBankSet = 0, DrumBankSet = 1 };

struct BankSet {
  int kind;               // BankSetKind
  BankEntry bank0[128];   // bank 0, inline
  BankEntry* banks[128];  // banks[0] == bank0; others null until created

  // On-demand loading (instrument banks).
  int LoadMarked();           // marked entries that could not be loaded
  void ReleaseInstruments();  // every entry of every bank drops its instrument
  // Frees every patch name and every created bank; bank 0 stays, emptied.
  void FreeBanks();
  // Bank b drops its instruments (one reference each: instruments are shared between
  // equal entries) and frees its names; unless b is 0 its storage is freed too.
  void DeleteBank(int b);
};

// ---- synthesizer records ---------------------------------------------------------------
struct PortState {
  int MasterVolume;
  int ReverbType;
  int ReverbLevel;
  int ReverbTime;
  int ReverbDelay;  // cached in mix frames, -1 = compute again
  int ChorusType;
  int ChorusLevel;
  int ChorusFeedback;
  int ChorusDelay;  // cached, -1 = compute again
  uint8_t Mode;     // PortMode
};

struct ChannelState {
  int Bank;
  int Program;
  int Volume;
  int Sustain;
  int Pan;
  int Expression;
  int Mono;
  int Modulation;
  int Pressure;
  int PitchBend;
  int BendRange;
  int PendingBank;
  int ReverbSend;
  int ChorusSend;
  uint8_t FineTune;
  uint8_t CoarseTune;
  int VelocityOffset;
  PortState* Port;
  int SlotIndex;
  int ReverbAmount;
  int ChorusAmount;
  double ChannelGain;
  double TuneFactor;
  double BendFactor;
};

// VoiceState::Status. A voice sounds while one of the low four bits is set; the key is
// still down while the lowest one is.
enum VoiceStatus : int {
  VoiceFree = 0,
  VoiceKeyDown = 1,
  VoiceSostenutoHeld = 3,      // key down, and the sostenuto pedal holds it
  VoiceSustained = 4,          // released under the sustain pedal
  VoiceSostenutoReleased = 6,  // released while the sostenuto pedal holds it
  VoiceReleasing = 8,
  VoiceCut = 16,  // only finishes its ramp to silence
};

// VoiceState::PanMode: which sides the mixer feeds and from which amplitudes.
enum VoicePanMode : int {
  PanModeUnset = 0,   // a new voice, until its amplitudes are first computed
  PanModePanned = 1,  // both sides, LeftAmp and RightAmp
  PanModeLeft = 2,    // left only, LeftAmp
  PanModeRight = 3,   // right only, LeftAmp
  PanModeCentre = 4,  // both sides with LeftAmp; every voice of mono output
};

// VoiceState::AmpMode bits: what the amplitudes are made of.
enum VoiceAmpMode : int {
  AmpEnvelope = 1,       // the envelope volume
  AmpTremolo = 2,        // the tremolo factor
  AmpSeparateRight = 4,  // RightAmp from RightFactor
};

struct VoiceState {
  int Status;  // VoiceStatus
  int Channel;
  int Note;
  int Pan;
  int PanMode;  // VoicePanMode
  int Velocity;
  InstrumentSample* Sample;
  int Frequency;
  uint32_t Position;  // 20.12
  int Step;           // signed 20.12, rounded
  // The finer parts the resampler carries (32 fraction bits in all): the 20 bits below
  // Position's fraction, and the signed difference of the step's magnitude from |Step|
  // in the same units.
  uint32_t PositionFraction;
  int StepCorrection;
  int EnvVolume, EnvTarget, EnvRate;
  int EnvStage;
  int EnvHold;
  int EnvPhase;
  int ControlCountdown;
  int LeftAmp, RightAmp;
  int LeftSlope, LeftStart, RightSlope, RightStart;
  // Anti-click ramp: the mixer plays (amplitude - ramp / 65536) and subtracts the step
  // from the ramp every sample; a step has the sign of its ramp.
  int RampLeft, RampLeftStep, RampRight, RampRightStep, RampRemaining;
  double LeftFactor, RightFactor;
  double SampleVolume;
  double VelocityFactor;
  double BaseStep;
  int TremoloSweepSum, TremoloSweep, TremoloPhase, TremoloRate;
  double TremoloFactor;
  int VibratoSource;
  int VibratoSweepSum, VibratoSweep, VibratoPhase, VibratoRate, VibratoPeriod, VibratoCountdown, VibratoDepth;
  int PendingNoteOns;
  uint32_t NoteOnTime;
  int DirectPlay;
  int AmpMode;  // VoiceAmpMode bits

  // Voice operations (voices module).
  void Release();
  void Cut();
  void ApplyModulation(int value, int fromWheel);
  void UpdateFrequency();
  void UpdateAmplitude();
  void RampAmplitude();
  void SetRamp(int leftChange, int rightChange, int pace);
  int NextEnvelopeStage();
  int UpdateEnvelope();
  int UpdateTremolo();
  int64_t UpdateVibrato();  // step magnitude with 32 fraction bits
  // Position and step with 32 fraction bits, and setting both views from them.
  uint64_t FinePosition() const {
    return (uint64_t(Position) << velmo::kFineExtraBits) |
           (PositionFraction & ((1u << velmo::kFineExtraBits) - 1));
  }
  void SetFinePosition(uint64_t fine) {
    Position = velmo::CoarsePosition(fine);
    PositionFraction = uint32_t(fine) & ((1u << velmo::kFineExtraBits) - 1);
  }
  int64_t FineStep() const {
    const int64_t magnitude =
        (int64_t(Step < 0 ? -int64_t(Step) : Step) << velmo::kFineExtraBits) + StepCorrection;
    return Step < 0 ? -magnitude : magnitude;
  }
  void SetFineStep(int64_t fine);
  // Resampler: up to *n 16-bit samples; *n shrinks when the sample ends (voice freed).
  const int16_t* Resample(int* n);
};

struct SendSlot {
  int32_t* buffer;  // one chunk of mix frames
  int32_t* delay;   // into the shared delay area
  int writePosition;
  int channel;  // channel that last fed it
  int age;      // passes left, 0 idle
  uint8_t key[8];
};

// Room for any instrument name: a configuration line holds at most 1023 bytes.
constexpr size_t kInstrumentNameSize = 1024;

struct SynthState {
  int Voices;
  int Amplification;
  VoiceState* HighestVoice;  // one before VoiceTable when none is active
  Relaxed<int> PeakVoices;
  double AmpFactor;
  double Gain;
  char* DefaultName;
  LoadedInstrument* DefaultInstrument;
  // The "dir" folders of the configuration as its files gave them, in reading order, so a
  // writer can give them back; the search path itself only keeps the split pieces.
  char** ConfigDirectories;
  int ConfigDirectoryCount;
  bool AddConfigDirectory(const char* folder);
  void FreeConfigDirectories();
  BankSet ToneBanks;
  BankSet DrumSets;
  PortState Ports[kPorts];
  ChannelState Channels[kChannels];
  VoiceState VoiceTable[kVoiceTable];

  void ComputeAutoGain(const MidiFileInfo* info);
  // Channel and port model.
  void ResetChannels(int firstChannel, int mode);
  void ResetPorts(int firstPort, int mode);
  void SetReverbType(int port, int type);
  void SetChorusType(int port, int type);
  // Port-wide effect event (types 27-32): field of the port and the following ports of
  // the same mode, and the cached channel amount it invalidates.
  void SetPortEffect(const PlayEvent& event, int PortState::*field, int ChannelState::*cacheField);
  // Name of what the channel plays, cut to fit outSize bytes; 1 for a drum channel.
  int GetChannelInstrumentName(int channel, char* outName, size_t outSize = kInstrumentNameSize);
  int GetChannelLevels(int* out);
  void MarkAllInstruments();
  // Instrument banks (on-demand loading).
  int LoadMarkedInstruments();
  // Whether any entry of either table, or the default instrument, holds a loaded patch.
  bool AnyInstrumentLoaded() const;
  void ReleaseAllInstruments();
  LoadedInstrument* LoadDefaultInstrument();
  void ReleaseDefaultInstrument();
  // Voices.
  void NoteOn(const PlayEvent& event);
  int StartVoice(VoiceState* voice);
  VoiceState* FirstVoice() { return VoiceTable; }
  // One before the first voice: HighestVoice when none is active. Made from the address,
  // since pointer arithmetic may not leave the array.
  VoiceState* NoVoice() {
    return reinterpret_cast<VoiceState*>(reinterpret_cast<uintptr_t>(VoiceTable) - sizeof(VoiceState));
  }
};

struct PlayParams {
  int PlayRate;
  int Encoding;  // EncodingBits
  int ChannelShift;
  int FragmentNumber;
  int FragmentSamples;
  int FragmentsPerSecond;
  int VolumeRampRate;
  int CutRampRate;
  // The driver's server changes these from its command thread while the render thread
  // reads them.
  Relaxed<int> Reverb, Chorus;
  int DrumPower;
  int32_t* MixBlock;
  int32_t* MixStart;
  int32_t* MixWrite;
  int MixedSamples;
  int BaseRate;
  int Halvings;
  int ChunkSamples;
  int OverSample;
  int MixRate;
  int OverSampleShift;
  int32_t* StageStart;
  int32_t* StageWrite;
  int StagedSamples;
  double* FirTaps;
  int QualitySample;
  int ActiveSlots;
  int TailCount;
  int SamplesPerMs;
  int ModDepth;
  int RampLength;
  int RampTable[velmo::Build::kRampLength];
  int SlotScanStart;
  SendSlot SendSlots[kChannels];

  // Rates and buffers only; SynthEngine::SetRate also brings the instruments along.
  void SetRate(int rate, int overSample, int qualitySample);
  int AllocMixBuffers();
  void FreeMixBuffers();
  void SetupRates();
  void ResetStaging();
};

struct SynthEngine {
  ::PlayList PlayList;
  int Repeat;
  Relaxed<int> Random;  // swapped by the interface around a resumed start
  Relaxed<ThreadHandle> PlayerThread;
  LocalEvent* PlayerEvent;
  void* OwnerWindow;
  const char* DefaultTitle;
  const char* TitleSuffix;
  int MessageLevel;
  Relaxed<int> SongSeconds;
  Relaxed<int> PositionSeconds;
  Relaxed<int> Mailbox;
  int CtrlPsec;
  int ControlRatio;
  Relaxed<PlayEvent*> Events;  // the interface waits on it for a resumed start
  PlayEvent* EventCursor;
  uint32_t SongSamples;
  uint32_t SampleTime;
  Relaxed<int> StartSecond;
  int EndSecond;
  int FastDecay, PromptPanning, FreeInst, AntiAliasing, PreResample;
  int IncludeDepth;
  PlayParams Params;
  SynthState State;
  char InstrumentFolder[260];
  char IniPath[4096];
  char CfgFileName[4096];
  // The configuration reader's result at the last settings load: 0 when it was read. The
  // windowed player goes on without it; the windowless render mode ends with a failure.
  int ConfigReadResult = 0;
  // Set by the windowless render mode: a song none of whose instruments could be loaded
  // would render as silence, so PlayFile gives it up as not read, with a message.
  bool RefuseSilentSong = false;
  char StatusText[512];

  // Lifecycle and rates.
  int Init(void* ownerWindow, const char* baseFolder, const char* iniPath);
  void Free();
  int PrepareToPlay();
  // Output rate, oversampling and quality as PlayParams::SetRate sets them, with the
  // loaded instruments brought along: their steps, envelope and modulation rates and
  // filters were worked out for the mix rate they were loaded at. Every change of rate
  // after start-up goes through here. No engine thread may run.
  void SetRate(int rate, int overSample, int qualitySample);
  // The user interface's one way to start, stop and steer the player thread (codes of
  // PlayCommand, 1 to ask, 2 to start): whether a player thread ran when called.
  // User-interface thread only.
  bool Command(int code, int value = 0);
  // Messages, status text and title.
  void Message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ErrorBox(const char* text);
  const char* AppendStatus(const char* text);
  void UpdateTitle();
  // Player.
  void PlayListLoop();
  bool IsCurrentIndexValid() const;
  int PlayFile(const char* name, int mode);
  int PlaySong(MidiFileInfo* info);
  int ComputeSamples(int n);
  int HandleControl();
  void SkipTo(uint32_t sampleTime);
  int PlayEndOfSong();
  void WaitPastStartPosition(int savedRandom, int savedStartSecond);
  // Real-time mode: the render thread's body (realtime.h).
  void RealtimeRenderLoop();
  // Channel model: applies one event (sound 0: silently, to reach a seek position).
  int ApplyEvent(const PlayEvent& event, int sound);
  // Mixer and output staging.
  void MixVoices(int n);
  void StageOutput(int n);
  // Configuration and settings.
  int ParseConfigFile(const char* fileName);
  void FreeConfiguration();
  int ReloadConfigIfChanged(const char* cfgFileName, const char* instrumentFolders);
  // Engine settings in the program's ini file.
  int LoadSettings();  // 1 when the configuration file was read
  int SaveSettings();  // 1 written, 0 skipped while a file output mode is current
  void LoadMovementSettings();
  void SaveMovementSettings();  // a failed write is told in a box, as SaveSettings does
  int ReadIniInt(const char* key, int defaultValue);
  bool WriteIniInt(const char* key, int value);  // false when the write failed
  int ReadMovementInt(const char* key, int defaultValue);
  bool WriteMovementInt(const char* key, int value);
  void ReadCfgFileName();
  bool WriteCfgFileName();
};

extern SynthEngine Engine;
extern char SongTitle[96];
extern char SongText[32768];

// The engine-wide channel masks (song analysis and channel model).
extern ChannelMask DefaultDrumMask, DefaultDrumsFlag, FileDrumMask, DrumChannelMask, MutedChannelMask,
    NotedChannelMask, PairedChannelMask;

void InitEngineDefaults();
void InitSineTables();
extern int SineTable[1024];
extern double SineTableF[1024];
extern int16_t* ResampleTable;
// The same table in the rows the interpolation kernels read (kTableRowStride values a
// phase, 64-byte aligned), written whenever the table is designed.
extern int16_t* const ResampleRows;

int PickRandomIndex(ShuffleTable* table);
int LoadMidiFile(const char* name, MidiFileInfo* info, int flags);
uint32_t PlayerThreadProc(void* engine);

// Where messages go. Processes without windows print to standard error; the user
// interface installs a message box; tests capture.
struct MessageSink {
  virtual ~MessageSink() = default;
  virtual void ShowBox(void* owner, const char* caption, const char* text) = 0;
  virtual void SetTitle(void* owner, const char* title) = 0;
};
void SetMessageSink(MessageSink* sink);  // null restores standard error
// For its length on this thread, messages and boxes of the engine are kept instead of
// shown: a caller that answers a program rather than a person (the automation server)
// hands the first one on as its answer.
struct QuietMessages;
class MessageQuietScope {
 public:
  MessageQuietScope();
  ~MessageQuietScope();
  // The first message given in the scope, empty when none was.
  std::string First() const;

 private:
  ThreadScope<QuietMessages> kept_;
};
// False when the text has been shown often enough in this thread's repeat scope.
bool MessageRepeatAllows(int level, const char* text);

// For the length of one file's reading on this thread: a message whose text repeats is
// shown kShownRepeats times, and when the scope ends once more with the count of the
// repeats held back, so a damaged file cannot flood the user. Scopes nest; the outermost
// one counts. A program that shows its own messages passes how the count is told, and
// asks MessageRepeatAllows before it shows one.
struct RepeatTable;
class MessageRepeatScope {
 public:
  static constexpr int kShownRepeats = 3;
  using Teller = std::function<void(int level, const char* text)>;
  explicit MessageRepeatScope(Teller tell = nullptr);
  ~MessageRepeatScope();

 private:
  ThreadScope<RepeatTable> table_;
};

VELMO_ENGINE_END
