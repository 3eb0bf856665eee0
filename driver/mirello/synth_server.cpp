/*
 * Runs the synthesizer behind the command server's requests. InstallSynthServer comes first: it
 * stores the paths and the server's address and registers the request handlers and thread hooks
 * that use them. The start hook brings up the engine from the ini file, then the MIDI player, then
 * the wave server; the wave output is started apart from these, by StartWaveOutput. The record
 * handlers copy the payload, act on Engine and the state from TheSynthServer, and answer through
 * the reply. The outputRunning flag in that state decides how an amplification reaches the engine.
 */
#include "driver/mirello/synth_server.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/mirello/driver_install.h"
#include "driver/mirello/midi_server.h"
#include "driver/mirello/server_wave_mode.h"
#include "driver/mirello/wave_server.h"
#include "engine/core/synth_engine.h"
#include "engine/play/realtime.h"
#include "platform/base/base.h"
#include "platform/kernel/process_priority.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/registry_store.h"
#include "platform/kernel/threads.h"
#include "platform/multimedia/multimedia.h"

namespace {

constexpr const char* kMovement = "Movement";
// The server whose command thread runs: the wave streams' hooks reach its idle counter.
CommandServer* commandServer = nullptr;

// Both sizes are the field's own: a record from another process need not carry a NUL.
void CopyBounded(char* to, size_t toSize, const char* from, size_t fromSize) {
  // A 32-byte source without a NUL going into a 32-byte field: min(31, 32) = 31 bytes are copied
  // and the NUL goes into the last one.
  const size_t n = strnlen(from, std::min(toSize - 1, fromSize));
  std::memcpy(to, from, n);
  to[n] = 0;
}

template <size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

std::string IniString(const char* key, const char* fallback, const std::string& ini) {
  char text[512];
  GetPrivateProfileStringA(kMovement, key, fallback, text, sizeof text, ini.c_str());
  return text;
}

void WriteIniNumber(const char* key, long value, const std::string& ini) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  WritePrivateProfileStringA(kMovement, key, text, ini.c_str());
}

void FillConfigRecord(DriverConfigRecord* r) {
  SynthServerState& s = TheSynthServer();
  // CopyBounded writes nothing behind a string's NUL, so the clearing keeps leftover stack bytes
  // out of the reply.
  std::memset(r, 0, sizeof *r);
  r->recordSize = int32_t(sizeof *r);
  CopyBounded(r->CfgFileName, sizeof r->CfgFileName, Engine.CfgFileName, sizeof Engine.CfgFileName);
  CopyBounded(r->Instrument, sizeof r->Instrument, Engine.InstrumentFolder, sizeof Engine.InstrumentFolder);
  // The configured value, not the engine's: that one may already be scaled down by MidiVolume.
  r->Amplification = s.configuredAmplification;
  r->Reverb = Engine.Params.Reverb;
  r->Chorus = Engine.Params.Chorus;
  r->WaveOutput = s.outputRunning ? 1 : 0;
  r->installed = IsDriverInstalled() ? 1 : 0;
  r->PlayRate = Engine.Params.PlayRate;
  r->OverSample = Engine.Params.OverSample;
  r->FragmentNumber = Engine.Params.FragmentNumber;
  r->BufferTime = s.BufferTime;
  r->Stereo = Engine.Params.Encoding & EncodingStereo;
  r->widthCode = EncodingWidthCode(Engine.Params.Encoding);
  CopyBounded(r->OutputDevice, sizeof r->OutputDevice, s.OutputDevice, sizeof s.OutputDevice);
  r->SwapDevice = s.SwapDevice;
  r->CtrlPsec = Engine.CtrlPsec;
  r->Voices = Engine.State.Voices;
  r->FastDecay = Engine.FastDecay;
  r->PromptPanning = Engine.PromptPanning;
  r->AntiAliasing = Engine.AntiAliasing;
  r->PreResample = Engine.PreResample;
  r->QualitySample = Engine.Params.QualitySample;
}

void FillStatusRecord(DriverStatusRecord* r) {
  std::memset(r, 0, sizeof *r);
  r->recordSize = int32_t(sizeof *r);
  r->Reverb = Engine.Params.Reverb;
  r->Chorus = Engine.Params.Chorus;
  r->Amplification = TheSynthServer().configuredAmplification;
  int levels[kChannels];
  r->voices = Engine.State.GetChannelLevels(levels);
  r->PeakVoices = Engine.State.PeakVoices;
  r->DrumChannelMask = uint32_t(DrumChannelMask);
  for (int c = 0; c < int(kParts) && c < kChannels; ++c) r->partLevels[c] = levels[c];
  int out[2] = {0, 0};
  // StartWaveOutput sets CurrentPlayMode before the start can fail, so the pointer alone does not
  // tell that an output runs. Without one both levels stay 0.
  if (TheSynthServer().outputRunning && CurrentPlayMode) CurrentPlayMode->GetLevel(out);
  r->outputLeft = out[0];
  r->outputRight = out[1];
}

// ---- request handlers --------------------------------------------------------------------

void OnGetConfig(CommandServer&, const RequestView&, ReplyWriter& reply) {
  DriverConfigRecord record;
  FillConfigRecord(&record);
  reply.SetRecord(&record, sizeof record);
}

// The output and the MIDI player are stopped before the engine is changed. A failed reload skips
// the driver registration, but the remaining settings are still applied; an error keeps the output
// off and its saved flag untouched.
void SetConfig(CommandServer& server, DriverConfigRecord record, ReplyWriter& reply) {
  SynthServerState& s = TheSynthServer();
  SanitizeConfigRecord(&record);
  uint32_t restartNeeded = 0;
  // Laid down before any message is appended. The second word is the restart flag, written over at
  // offset 4 once the outcome is known.
  const uint32_t words[2] = {8, 0};
  reply.SetRecord(words, sizeof words);
  // The command thread runs at the highest priority; a reconfiguration need not.
  SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);

  if (s.outputRunning) {
    // Undoes the raise made when the output was started below.
    SetPriorityClass(s.savedPriorityClass);
    StopWaveOutput(server);
  }
  bool error = false;
  // The MIDI player may be waiting on an instrument entry of the banks the reload frees:
  // it stops first and starts again on the new banks.
  StopMidiPlayer();
  if (!Engine.ReloadConfigIfChanged(record.CfgFileName, record.Instrument)) {
    reply.AppendServerMessage("コンフィグファイルを読み込むことが出来ません");
    error = true;
  }
  // Started again after a failed reload too, so that a refused file does not leave the server
  // without its MIDI player.
  StartMidiPlayer();
  if (!error) {
    const bool installed = IsDriverInstalled();
    const DriverInstallPaths paths =
        DefaultInstallPaths(s.moduleFolder, ModulePathOf(reinterpret_cast<const void*>(&TheSynthServer)));
    if (record.installed && !installed) {
      std::string problem;
      if (!InstallDriver(paths, &problem)) {
        reply.AppendServerMessage("Sonvel MIDI Driver の登録に失敗しました");
        if (!problem.empty()) reply.AppendServerMessage(problem.c_str());
        error = true;
      } else {
        // The swap follows a successful registration; the removal below goes the opposite way and
        // undoes the swap first.
        if (record.SwapDevice) SwapWithFirstDevice(true, s.iniPath);
        restartNeeded = 1;
      }
    } else if (!record.installed && installed) {
      // The old setting is asked, not the record's: it tells whether a swap is in effect.
      if (s.SwapDevice) SwapWithFirstDevice(false, s.iniPath);
      if (RemoveDriver(paths)) {
        restartNeeded = 1;
      } else {
        reply.AppendServerMessage("Sonvel MIDI Driver の削除に失敗しました");
        error = true;
      }
    } else if (installed && (record.SwapDevice != 0) != (s.SwapDevice != 0)) {
      // The driver stays installed and just its place changes, so no restart is reported. The
      // flags are compared as truth values: 2 against 1 is no change.
      SwapWithFirstDevice(record.SwapDevice != 0, s.iniPath);
    }
  }
  Engine.State.Amplification = record.Amplification;
  Engine.Params.Reverb = record.Reverb;
  Engine.Params.Chorus = record.Chorus;
  Engine.Params.FragmentNumber = record.FragmentNumber;
  Engine.Params.Encoding = MakeEncoding(record.Stereo, record.widthCode & 3);
  CopyBounded(s.OutputDevice, sizeof s.OutputDevice, record.OutputDevice, sizeof record.OutputDevice);
  // May write the name of a fallback device into s.OutputDevice, so the ini file below gets the
  // device that was found, not the one asked for.
  s.outputDeviceId = FindOutputDevice(s.OutputDevice, sizeof s.OutputDevice);
  s.SwapDevice = record.SwapDevice ? 1 : 0;
  Engine.CtrlPsec = record.CtrlPsec;
  Engine.State.Voices = record.Voices;
  Engine.FastDecay = record.FastDecay;
  Engine.PromptPanning = record.PromptPanning;
  Engine.AntiAliasing = record.AntiAliasing;
  Engine.PreResample = record.PreResample;
  // After the synthesis switches: instruments loaded again for a new rate take them.
  Engine.SetRate(record.PlayRate, record.OverSample, record.QualitySample);
  Engine.SaveSettings();
  // Taken before the scaling in the next step. Read after it, 200 at MidiVolume 0x7FFF would be
  // stored as 99, and the volume would count twice from then on.
  s.configuredAmplification = Engine.State.Amplification;
  ApplyEffectiveAmplification();
  s.BufferTime = record.BufferTime;
  // 40 ms give 25 fragments a second, 30 ms give 33. The sanitized range of 10 to 100 rules out a
  // division by zero.
  Engine.Params.FragmentsPerSecond = 1000 / s.BufferTime;

  // A null startupDone counts as a finished start-up.
  if (!error && record.WaveOutput == 1 && !s.outputRunning && (!s.startupDone || s.startupDone())) {
    // The output starts at full MIDI volume, and with the amplification that goes with it:
    // the one applied above used the volume from before.
    s.MidiVolume = 0xFFFF;
    ApplyEffectiveAmplification();
    if (StartWaveOutput(server) < 0) {
      reply.AppendServerMessage("オーディオデバイスを使用できません");
    } else {
      // Saved before it is raised, for the next SetConfig to put back. The stop and restart around
      // a buffer measurement leave the class alone.
      s.savedPriorityClass = GetPriorityClass();
      SetPriorityClass(HIGH_PRIORITY_CLASS);
    }
  }
  const std::string& ini = s.iniPath;
  WriteIniNumber("Reverb", Engine.Params.Reverb, ini);
  WriteIniNumber("Chorus", Engine.Params.Chorus, ini);
  WriteIniNumber("BufferTime", s.BufferTime, ini);
  WritePrivateProfileStringA(kMovement, "OutputDevice", s.OutputDevice, ini.c_str());
  WriteIniNumber("SwapDevice", s.SwapDevice, ini);
  WritePrivateProfileStringA(kMovement, "Instrument", Engine.InstrumentFolder, ini.c_str());
  WriteIniNumber("MidiVolume", long(s.MidiVolume), ini);
  // A failed change keeps the saved output setting: the next start plays as before.
  if (!error) WriteIniNumber("WaveOutput", s.outputRunning ? 1 : 0, ini);
  // With the output off the service thread takes over playing the clients' buffers out.
  PostEmptyWaveEntry();
  SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST);
  std::memcpy(reply.data() + 4, &restartNeeded, sizeof restartNeeded);
}

void OnSetConfig(CommandServer& server, const RequestView& request, ReplyWriter& reply) {
  // A shorter record is no record: its missing fields would be read from the last one.
  if (request.length < sizeof(DriverConfigRecord)) return;
  DriverConfigRecord record;
  // A longer payload is accepted and its tail ignored.
  std::memcpy(&record, request.payload, sizeof record);
  SetConfig(server, record, reply);
}

void OnGetStatus(CommandServer&, const RequestView&, ReplyWriter& reply) {
  DriverStatusRecord record;
  FillStatusRecord(&record);
  reply.SetRecord(&record, sizeof record);
}

// Takes over just reverb, chorus and amplification from the record. Nothing is written to the ini
// file here.
void OnSetStatus(CommandServer&, const RequestView& request, ReplyWriter&) {
  if (request.length < sizeof(DriverStatusRecord)) return;
  DriverStatusRecord record;
  std::memcpy(&record, request.payload, sizeof record);
  Engine.Params.Reverb = record.Reverb;
  Engine.Params.Chorus = record.Chorus;
  TheSynthServer().configuredAmplification =
      std::clamp<int>(record.Amplification, 0, DriverLimits::kMaxAmplification);
  ApplyEffectiveAmplification();
}

// Serves short and long messages alike: the bytes are queued under the request's time stamp and no
// reply is written.
void OnMidiData(CommandServer&, const RequestView& request, ReplyWriter&) {
  QueueMidiData(request.timeStamp, request.payload, request.length);
}

void OnPortControl(CommandServer& server, const RequestView& request, ReplyWriter& reply) {
  ControlReply answer{};
  if (request.length >= sizeof(PortControlRequest)) {
    PortControlRequest control;
    std::memcpy(&control, request.payload, sizeof control);
    answer.result = HandlePortCommand(server, request.timeStamp, control, &answer);
  } else {
    // Unlike the configuration and status handlers, a request that is too short is answered here,
    // with the error in an otherwise zeroed reply.
    answer.result = MMSYSERR_INVALPARAM;
  }
  reply.SetRecord(&answer, sizeof answer);
  reply.SetUsed(96);
}

void OnMeasureBuffer(CommandServer& server, const RequestView& request, ReplyWriter& reply) {
  if (request.length < sizeof(MeasureBufferRequest)) return;
  SynthServerState& s = TheSynthServer();
  // Measured on the reply's copy, so the client reads the request back with its results.
  MeasureBufferRequest measured;
  std::memcpy(&measured, request.payload, sizeof measured);
  reply.SetRecord(&measured, sizeof measured);
  // Beside the running output when the device lets a second user in; only a device that
  // the output holds for itself is given over for the measurement, and taken back.
  int result = MeasureBufferSize(&measured);
  const bool holdsDevice =
      result == kMeasureDeviceBusy && s.outputRunning && s.outputDeviceId == measured.deviceId;
  if (holdsDevice) {
    StopWaveOutput(server);
    result = MeasureBufferSize(&measured);
  }
  // Covers both a device that stayed busy and a measurement that found no workable size.
  if (result != 1) reply.AppendServerMessage("バッファサイズを測定できません");
  // The record was put in the reply first so that messages could follow it; now the results go
  // over that first copy.
  std::memcpy(reply.data(), &measured, sizeof measured);
  // An output stopped above is the only one started again. If that fails, outputRunning stays
  // false and the service thread is woken below.
  if (holdsDevice && StartWaveOutput(server) < 0)
    reply.AppendServerMessage("オーディオデバイスを使用できません");
  // Nothing consumes while the mode is closed: let the service thread take over.
  if (!s.outputRunning) PostEmptyWaveEntry();
}

// ---- the command thread's start and end -------------------------------------------------------

bool StartSynthesizer(CommandServer&) {
  SynthServerState& s = TheSynthServer();
  const std::string instrument = IniString("Instrument", "", s.iniPath);
  // Set before Init, so that the engine's start-up already finds the folder.
  CopyBounded(Engine.InstrumentFolder, sizeof Engine.InstrumentFolder, instrument.c_str(),
              instrument.size() + 1);
  Engine.MessageLevel = -1;
  RealtimeOptions.gain = 1.0;
  if (!Engine.Init(nullptr, s.moduleFolder.c_str(), s.iniPath.c_str())) return false;
  // Read after Init, so these values replace whatever it put there.
  Engine.Params.Reverb = int(GetPrivateProfileIntA(kMovement, "Reverb", 1, s.iniPath.c_str()));
  Engine.Params.Chorus = int(GetPrivateProfileIntA(kMovement, "Chorus", 1, s.iniPath.c_str()));
  s.configuredAmplification = std::clamp(Engine.State.Amplification, 0, DriverLimits::kMaxAmplification);
  // A 0 in the ini file becomes 10, which makes the division below give 100 instead of failing.
  s.BufferTime = std::clamp(int(GetPrivateProfileIntA(kMovement, "BufferTime", 40, s.iniPath.c_str())),
                            DriverLimits::kMinBufferTime, DriverLimits::kMaxBufferTime);
  Engine.Params.FragmentsPerSecond = 1000 / s.BufferTime;
  const std::string device = IniString("OutputDevice", "", s.iniPath);
  CopyBounded(s.OutputDevice, sizeof s.OutputDevice, device.c_str(), device.size() + 1);
  s.outputDeviceId = FindOutputDevice(s.OutputDevice, sizeof s.OutputDevice);
  s.SwapDevice = int(GetPrivateProfileIntA(kMovement, "SwapDevice", 0, s.iniPath.c_str())) ? 1 : 0;
  // Held to 0xFFFF, because a larger volume would lift the effective amplification above the
  // configured one.
  s.MidiVolume =
      std::min<uint32_t>(GetPrivateProfileIntA(kMovement, "MidiVolume", 65535, s.iniPath.c_str()), 0xFFFF);
  ResetMidiServer();
  if (!StartMidiPlayer()) return false;
  WaveServerHooks hooks;
  // Each open stream takes one off the counter and its close gives it back. From 1, two streams
  // lead to -1, and only the second close brings the counter above 0 again, where the render
  // thread may sleep.
  hooks.streamOpened = [] { LowerOutputIdleCount(*commandServer); };
  hooks.streamClosed = [] { RaiseOutputIdleCount(*commandServer); };
  hooks.outputDevice = []() -> HWAVEOUT {
    return TheSynthServer().outputRunning ? ServerWaveMode.Device() : nullptr;
  };
  return StartWaveServer(hooks);
}

// StopWaveOutput hands the streams back to the wave server's side, so the wave server is stopped
// after it.
void StopSynthesizer(CommandServer& server) {
  StopMidiPlayer();
  if (TheSynthServer().outputRunning) StopWaveOutput(server);
  StopWaveServer();
}

}  // namespace

// ---- public --------------------------------------------------------------------------------

SynthServerState& TheSynthServer() {
  // Built on the first call, so it does not depend on the order in which static objects of other
  // sources are set up.
  static SynthServerState state;
  return state;
}

void SanitizeConfigRecord(DriverConfigRecord* r) {
  using L = DriverLimits;
  r->recordSize = int32_t(sizeof *r);
  Terminate(r->CfgFileName);
  Terminate(r->Instrument);
  Terminate(r->OutputDevice);
  r->Amplification = std::clamp<int32_t>(r->Amplification, 0, L::kMaxAmplification);
  r->BufferTime = std::clamp<int32_t>(r->BufferTime, L::kMinBufferTime, L::kMaxBufferTime);
  r->FragmentNumber = std::clamp<int32_t>(r->FragmentNumber, L::kMinFragments, L::kMaxFragments);
  r->PlayRate = std::clamp<int32_t>(r->PlayRate, L::kMinRate, L::kMaxRate);
  // Held to kVoiceTable as well, in case that is smaller than the driver's own limit.
  r->Voices = std::clamp<int32_t>(r->Voices, L::kMinVoices, std::min(L::kMaxVoices, kVoiceTable));
  r->CtrlPsec = std::clamp<int32_t>(r->CtrlPsec, L::kMinCtrlPsec, L::kMaxCtrlPsec);
  r->widthCode = std::clamp<int32_t>(r->widthCode, 0, 2);
}

// Has to run before the command thread calls StartSynthesizer, which reads the paths stored here.
// The server is kept by address and must outlive the hooks.
void InstallSynthServer(CommandServer& server, const std::string& moduleFolder, const std::string& iniPath,
                        bool (*startupDone)()) {
  SynthServerState& s = TheSynthServer();
  s.moduleFolder = moduleFolder;
  s.iniPath = iniPath;
  s.startupDone = startupDone;
  commandServer = &server;
  server.SetHandler(kGetConfig, &OnGetConfig);
  server.SetHandler(kSetConfig, &OnSetConfig);
  server.SetHandler(kGetStatus, &OnGetStatus);
  server.SetHandler(kSetStatus, &OnSetStatus);
  server.SetHandler(kShortMessage, &OnMidiData);
  server.SetHandler(kLongMessage, &OnMidiData);
  server.SetHandler(kPortControl, &OnPortControl);
  server.SetHandler(kMeasureBuffer, &OnMeasureBuffer);
  server.SetThreadHooks(&StartSynthesizer, &StopSynthesizer);
  server.SetHousekeepingHook([](CommandServer& server) { DropPortsOfEndedClients(server, timeGetTime()); });
}

int StartWaveOutput(CommandServer& server) {
  SynthServerState& s = TheSynthServer();
  // The mode gets its device, idle counter and fallback name before StartRealtime, since the
  // render side reads them once it runs.
  ServerWaveMode.deviceId = s.outputDeviceId;
  ServerWaveMode.idleCount = &server.OutputIdleCount;
  std::memcpy(ServerWaveMode.configuredName, s.OutputDevice, sizeof ServerWaveMode.configuredName);
  CurrentPlayMode = &ServerWaveMode;
  // The mixer takes the streams over from the service thread's silent play-out.
  SetWaveOutputRunning(true);
  const int result = StartRealtime();
  if (result < 0) {
    SetWaveOutputRunning(false);
    // The idle counter has not been raised yet, so a failed start must not be followed by
    // StopWaveOutput, which would lower it.
    return result;
  }
  s.outputRunning = true;
  RaiseOutputIdleCount(server);
  return 0;
}

void StopWaveOutput(CommandServer& server) {
  int32_t count = server.OutputIdleCount.load();
  // A count above 1 is cut to 1 so that the lowering below reaches 0 and wakes a sleeping render
  // thread. From 3, a plain decrement would leave 2, and the thread could sleep on while
  // StopRealtime is called. The exchange is repeated when another thread changes the counter in
  // between; a count of 1 or less is left as it is.
  while (count > 1 && !server.OutputIdleCount.compare_exchange_weak(count, 1)) {
  }
  LowerOutputIdleCount(server);
  StopRealtime();
  TheSynthServer().outputRunning = false;
  // Comes after StopRealtime, the reverse of the start, so that the service thread does not take
  // the streams back while the mixer may still be reading them.
  SetWaveOutputRunning(false);
}

void LowerOutputIdleCount(CommandServer& server) {
  // fetch_sub returns the value before the change, so 1 means the counter has just reached 0. A
  // step from 0 to -1 sets no event, as the idle condition had already ended.
  if (server.OutputIdleCount.fetch_sub(1) == 1 && Engine.PlayerEvent) Engine.PlayerEvent->Set();
}

void RaiseOutputIdleCount(CommandServer& server) { server.OutputIdleCount.fetch_add(1); }

void ApplyEffectiveAmplification() {
  SynthServerState& s = TheSynthServer();
  // 100 at MidiVolume 0x8000 gives 100 * 32768 / 65535 = 50, rounded down; at 0xFFFF the
  // configured value comes out unchanged, at 0 it is silence.
  const int effective = int(int64_t(s.configuredAmplification) * s.MidiVolume / 0xFFFF);
  // The mailbox word carries the command in its low byte and the value above it: 50 becomes 0x3200
  // combined with the command code.
  if (s.outputRunning)
    Engine.Mailbox = (effective << 8) | CmdSetAmplification;
  else
    Engine.State.Amplification = effective;
}
