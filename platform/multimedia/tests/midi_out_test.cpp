#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/registry_store.h"
#include "platform/multimedia/multimedia.h"

namespace {

struct Opened {
  HMIDIOUT device = nullptr;
  uint32_t message = 0;
  uintptr_t instance = 0;
};

void Callback(HMIDIOUT device, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
  auto* o = reinterpret_cast<Opened*>(instance);
  o->device = device;
  o->message = message;
}

std::string DriverLog() {
  HMODULE fake = LoadLibraryA(VELMO_FAKE_DRIVER);
  auto log = reinterpret_cast<const char* (*)()>(GetProcAddress(fake, "FakeDriverLog"));
  std::string text = log ? log() : "";
  FreeLibrary(fake);
  return text;
}

// The fake driver installed in a scratch store, the second device preferred.
TEST(MidiOut, InstalledDriverIsLoadedDrivenAndFreedInTheSystemsOrder) {
  ScratchFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  EXPECT_EQ(midiOutGetNumDevs(), 0u);  // nothing installed
  ASSERT_TRUE(RegistryStore().Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "midi3", RegistryValue::String(VELMO_FAKE_DRIVER));
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "aux", RegistryValue::String("/nothing.so"));
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "midi4", RegistryValue::String("/missing/lib.so"));
    t.SetValue(RegistryRoot::CurrentUser, kMidiMapKey, "szPname", RegistryValue::String("Fake B"));
    return true;
  }));
  ASSERT_EQ(midiOutGetNumDevs(), 2u);
  MIDIOUTCAPS caps;
  ASSERT_EQ(midiOutGetDevCaps(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Fake B");
  EXPECT_EQ(caps.wTechnology, MOD_MIDIPORT);
  EXPECT_EQ(midiOutGetDevCaps(2, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiOutGetDevCaps(0, &caps, 4), MMSYSERR_INVALPARAM);

  Opened opened;
  HMIDIOUT device = nullptr;
  ASSERT_EQ(midiOutOpen(&device, MIDI_MAPPER, reinterpret_cast<uintptr_t>(&Callback),
                        reinterpret_cast<uintptr_t>(&opened), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  EXPECT_EQ(opened.message, MOM_OPEN);
  EXPECT_EQ(opened.device, device);
  EXPECT_EQ(midiOutShortMsg(device, 0x403C90), MMSYSERR_NOERROR);
  MIDIHDR header{};
  char data[3] = {char(0xF0), 0, char(0xF7)};
  header.lpData = data;
  header.dwBufferLength = 3;
  EXPECT_EQ(midiOutLongMsg(device, &header, sizeof header), MIDIERR_UNPREPARED);
  EXPECT_EQ(midiOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_TRUE(header.dwFlags & MHDR_PREPARED);
  EXPECT_EQ(midiOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutShortMsg(device, 0x90), MMSYSERR_INVALHANDLE);

  UnloadInstalledDrivers();
  // Load, enable, open; the mapper's open went to the preferred device (instance 1001);
  // close, disable, free.
  EXPECT_EQ(DriverLog(), "proc1 proc2 proc3 open1 data1001:4209808 close1001 proc4 proc5 proc6 ");
  unsetenv("XDG_CONFIG_HOME");
}

// The mapper answers which device it opens and keeps a new choice by the device's name.
TEST(MidiOut, MapperTellsAndTakesThePreferredDevice) {
  ScratchFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  const HMIDIOUT mapper = reinterpret_cast<HMIDIOUT>(uintptr_t(MIDI_MAPPER));
  uint32_t id = 7, flags = 7;
  const auto get = reinterpret_cast<uintptr_t>(&id);
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, get, 0), MMSYSERR_NODRIVER);
  ASSERT_TRUE(RegistryStore().Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "midi3", RegistryValue::String(VELMO_FAKE_DRIVER));
    return true;
  }));
  ASSERT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, get, reinterpret_cast<uintptr_t>(&flags)),
            MMSYSERR_NOERROR);
  EXPECT_EQ(id, 0u);  // none kept: the first
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_SET, 1, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, get, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(id, 1u);
  RegistryTree tree;
  ASSERT_TRUE(RegistryStore().Read(&tree));
  const RegistryValue* kept = tree.GetValue(RegistryRoot::CurrentUser, kMidiMapKey, "szPname");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->text, "Fake B");
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_SET, 2, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, 0, 0), MMSYSERR_INVALPARAM);
  UnloadInstalledDrivers();
  unsetenv("XDG_CONFIG_HOME");
}

// A wave device of an installed driver is a device of the wave-out functions, driven
// through its wodMessage, its callbacks reaching the application with the handle it got.
std::vector<uint32_t> waveMessages;
HWAVEOUT waveCallbackDevice = nullptr;
void WaveCallback(HWAVEOUT device, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
  waveMessages.push_back(message);
  waveCallbackDevice = device;
}

TEST(MidiOut, InstalledWaveDeviceIsListedLastAndDrivenThroughItsEntry) {
  ScratchFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  const uint32_t before = waveOutGetNumDevs();
  ASSERT_TRUE(RegistryStore().Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "wave2", RegistryValue::String(VELMO_FAKE_DRIVER));
    return true;
  }));
  ASSERT_EQ(waveOutGetNumDevs(), before + 1);
  WAVEOUTCAPS caps;
  ASSERT_EQ(waveOutGetDevCaps(before, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Fake Wave");

  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  WAVEFORMATEX eight{WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0};
  EXPECT_EQ(waveOutOpen(nullptr, before, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(nullptr, before, &eight, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(
      waveOutOpen(&device, before, &format, reinterpret_cast<uintptr_t>(&WaveCallback), 0, CALLBACK_FUNCTION),
      MMSYSERR_NOERROR);
  int16_t data[4] = {};
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(data);
  header.dwBufferLength = sizeof data;
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  MMTIME time{};
  time.wType = TIME_BYTES;
  EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
  EXPECT_EQ(time.u.cb, 1234u);
  // Codes that open or describe devices never reach an open device's entry.
  EXPECT_EQ(waveOutMessage(device, WODM_OPEN, 0, 0), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(waveOutMessage(device, WODM_GETPITCH, 0, 0), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveMessages, (std::vector<uint32_t>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));
  EXPECT_EQ(waveCallbackDevice, device);
  UnloadInstalledDrivers();
  // The log runs on from the other test while the library stays mapped.
  const std::string log = DriverLog();
  EXPECT_TRUE(log.ends_with("proc1 proc2 proc3 wopen write2000:8 wmsg14 wclose2000 proc4 proc5 proc6 "))
      << log;
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
