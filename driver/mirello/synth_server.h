// The synthesizer inside the server process: the command thread's engine start-up and
// shut-down, the requests on the driver records (GetConfig, SetConfig, GetStatus,
// SetStatus), the synthesizer output's start and stop, and the effective amplification.
// Everything here runs on the command thread, which alone executes requests.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "driver/mirello/command_server.h"
#include "driver/mirello/driver_install.h"

// The driver's own ranges: what the configuration sheet offers. Records from clients are
// held to them before the server uses a value.
struct DriverLimits {
  static constexpr int kMinBufferTime = 10, kMaxBufferTime = 100;
  static constexpr int kMinFragments = 2, kMaxFragments = 16;
  static constexpr int kMinRate = 11025, kMaxRate = 192000;
  static constexpr int kMinVoices = 16, kMaxVoices = 256;
  static constexpr int kMinCtrlPsec = 100, kMaxCtrlPsec = 1000;
  static constexpr int kMaxAmplification = 500;
};

// Holds a configuration record from a client to the ranges above and bounds every text
// field with a NUL inside the field.
void SanitizeConfigRecord(DriverConfigRecord* record);

struct SynthServerState {
  std::string moduleFolder;
  std::string iniPath;
  int configuredAmplification = 100;
  uint32_t MidiVolume = 0xFFFF;
  int BufferTime = 40;
  char OutputDevice[32] = {};
  int SwapDevice = 0;
  uint32_t outputDeviceId = 0xFFFFFFFFu;  // the mapper until a device is found
  bool outputRunning = false;
  uint32_t savedPriorityClass = 0x20;
  bool (*startupDone)() = nullptr;  // the server's start-up thread has finished
};
SynthServerState& TheSynthServer();

// Installs the handlers of codes 3, 4, 6-10 and the command thread's start-up and end.
void InstallSynthServer(CommandServer& server, const std::string& moduleFolder, const std::string& iniPath,
                        bool (*startupDone)());

// The engine's real-time output through the server's output mode: a negative result of
// the start is handed back; on success OutputIdleCount goes up by one.
int StartWaveOutput(CommandServer& server);
void StopWaveOutput(CommandServer& server);
// configured × MidiVolume / 0xFFFF, to the running engine through its mailbox or into its
// setting while it does not run.
void ApplyEffectiveAmplification();
// Lowers or raises OutputIdleCount; lowering it from 1 to 0 wakes an output sleeping idle.
void LowerOutputIdleCount(CommandServer& server);
void RaiseOutputIdleCount(CommandServer& server);

