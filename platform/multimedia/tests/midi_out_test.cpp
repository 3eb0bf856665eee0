/*
 * Drives the MIDI-out functions, and the wave-out functions for an installed driver, against a
 * fake driver library and a fake port router. Each test points the registry store at a scratch
 * folder, installs what it needs there, and compares results, callbacks and the fakes' records.
 * The driver's log, the recorded port traffic and the chosen port backend are shared by the whole
 * process, so a test must unload the drivers, restore the null backend and clear the port record
 * before it ends. The first test compares the whole driver log and therefore has to run before
 * others that use the driver.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/tests/helpers/scratch_files.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/registry_store.h"
#include "platform/multimedia/midi_port_backend.h"
#include "platform/multimedia/multimedia.h"

namespace {

// The machine's own MIDI router ports would shift the device numbers these tests expect.
const MidiPortBackend* const machinePorts = UseMidiPortBackend(nullptr);

// Passed by address as the open's instance value, and filled in by Callback.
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

// Loads the library itself to reach its log. The expected texts include the messages sent while
// unloading, so they hold only if the library's data outlives UnloadInstalledDrivers. The text is
// copied before FreeLibrary because the pointer belongs to the library.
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
  // Also makes a device list while the store is empty, so the later count shows that drivers
  // installed since are picked up.
  EXPECT_EQ(midiOutGetNumDevs(), 0u);  // nothing installed
  ASSERT_TRUE(RegistryStore().Update([](RegistryTree& t) {
    // The only entry that yields devices, and numbered 3: the numbers need not start at the
    // bottom. "aux" is no MIDI value, and the missing library of "midi4" must be passed over
    // without spoiling the rest.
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
  // Device 0 exists, so only the size of 4, too short for the record, can be the reason for the
  // refusal.
  EXPECT_EQ(midiOutGetDevCaps(0, &caps, 4), MMSYSERR_INVALPARAM);

  Opened opened;
  HMIDIOUT device = nullptr;
  // "Fake B" is the kept name, so the mapper must resolve to device 1, which the driver logs as
  // "open1".
  ASSERT_EQ(midiOutOpen(&device, MIDI_MAPPER, reinterpret_cast<uintptr_t>(&Callback),
                        reinterpret_cast<uintptr_t>(&opened), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  EXPECT_EQ(opened.message, MOM_OPEN);
  EXPECT_EQ(opened.device, device);
  // Status 0x90 is in the low byte, then note 0x3C, then velocity 0x40; the driver logs the whole
  // value in decimal, 4209808.
  EXPECT_EQ(midiOutShortMsg(device, 0x403C90), MMSYSERR_NOERROR);
  MIDIHDR header{};
  char data[3] = {char(0xF0), 0, char(0xF7)};
  header.lpData = data;
  header.dwBufferLength = 3;
  EXPECT_EQ(midiOutLongMsg(device, &header, sizeof header), MIDIERR_UNPREPARED);
  // The fake driver answers MMSYSERR_NOTSUPPORTED to MODM_PREPARE, so success and the prepared
  // flag have to come from the layer itself.
  EXPECT_EQ(midiOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_TRUE(header.dwFlags & MHDR_PREPARED);
  EXPECT_EQ(midiOutClose(device), MMSYSERR_NOERROR);
  // The handle is dead after the close. Had the message got through, the log below would hold
  // "data1001:144" as well.
  EXPECT_EQ(midiOutShortMsg(device, 0x90), MMSYSERR_INVALHANDLE);

  UnloadInstalledDrivers();
  // Load, enable, open; the mapper's open went to the preferred device (instance 1001);
  // close, disable, free.
  EXPECT_EQ(DriverLog(), "proc1 proc2 proc3 open1 data1001:4209808 close1001 proc4 proc5 proc6 ");
  unsetenv("XDG_CONFIG_HOME");
}

// The preferred device's name as the registry store keeps it ("" when none is kept).
std::string KeptDeviceName() {
  RegistryTree tree;
  if (!RegistryStore().Read(&tree)) return "";
  const RegistryValue* kept = tree.GetValue(RegistryRoot::CurrentUser, kMidiMapKey, "szPname");
  return kept ? kept->text : "";
}

// The mapper answers which device it opens and keeps a new choice by the device's name.
TEST(MidiOut, MapperTellsAndTakesThePreferredDevice) {
  ScratchFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  // No pointer to a device but the mapper's number in a handle's place; going through uintptr_t
  // widens it without changing its value.
  const HMIDIOUT mapper = reinterpret_cast<HMIDIOUT>(uintptr_t(MIDI_MAPPER));
  // Both start at 7, which is no expected answer, so a 0 found later was really written.
  uint32_t id = 7, flags = 7;
  const auto get = reinterpret_cast<uintptr_t>(&id);
  // With an empty store there is no device to prefer. The null flags pointer is allowed.
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, get, 0), MMSYSERR_NODRIVER);
  ASSERT_TRUE(RegistryStore().Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "midi3", RegistryValue::String(VELMO_FAKE_DRIVER));
    return true;
  }));
  // Nothing has asked for the device count since the driver was installed, so the mapper must
  // bring the list up to date itself.
  ASSERT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, get, reinterpret_cast<uintptr_t>(&flags)),
            MMSYSERR_NOERROR);
  EXPECT_EQ(id, 0u);  // none kept: the first
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_SET, 1, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, get, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(KeptDeviceName(), "Fake B");
  // The driver has devices 0 and 1, so 2 is the first number out of range.
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_SET, 2, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, 0, 0), MMSYSERR_INVALPARAM);
  UnloadInstalledDrivers();
  unsetenv("XDG_CONFIG_HOME");
}

// A wave device of an installed driver is a device of the wave-out functions, driven
// through its wodMessage, its callbacks reaching the application with the handle it got.
std::vector<uint32_t> waveMessages;
// Kept in globals because the test opens the device with instance 0 and so hands the callback no
// record of its own.
HWAVEOUT waveCallbackDevice = nullptr;
void WaveCallback(HWAVEOUT device, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
  waveMessages.push_back(message);
  waveCallbackDevice = device;
}

TEST(MidiOut, InstalledWaveDeviceIsListedLastAndDrivenThroughItsEntry) {
  ScratchFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  // The machine may have any number of wave devices of its own, so the test works relative to this
  // count. Driver devices come last, which makes it the fake device's number too.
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
  // Consistent in itself (44100 * 2 = 88200 bytes a second), so the refusal below can come only
  // from the 8 bits per sample.
  WAVEFORMATEX eight{WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0};
  // A query takes a null device pointer and opens nothing: the log at the end holds a single
  // "wopen".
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
  // The driver finishes the buffer inside this call, so the header is already done when the close
  // below looks for queued ones. Four 16-bit samples make the 8 in "write2000:8".
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  MMTIME time{};
  time.wType = TIME_BYTES;
  EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
  EXPECT_EQ(time.u.cb, 1234u);
  // Codes that open or describe devices never reach an open device's entry.
  EXPECT_EQ(waveOutMessage(device, WODM_OPEN, 0, 0), MMSYSERR_NOTSUPPORTED);
  // The same answer as for WODM_OPEN but from another place: this one reaches the driver, which
  // logs "wmsg14" and refuses it.
  EXPECT_EQ(waveOutMessage(device, WODM_GETPITCH, 0, 0), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveMessages, (std::vector<uint32_t>{WOM_OPEN, WOM_DONE, WOM_CLOSE}));
  // The driver passes back the handle from its open record, which has to be the very one
  // waveOutOpen gave the application.
  EXPECT_EQ(waveCallbackDevice, device);
  UnloadInstalledDrivers();
  // The log runs on from the other test while the library stays mapped.
  const std::string log = DriverLog();
  // Only the tail is compared, as the log may start with another test's entries. Further messages
  // to the driver would show up too: a WODM_PREPARE passed on would add "wmsg7".
  EXPECT_TRUE(log.ends_with("proc1 proc2 proc3 wopen write2000:8 wmsg14 wclose2000 proc4 proc5 proc6 "))
      << log;
  unsetenv("XDG_CONFIG_HOME");
}

// A router of two ports; the first records what reaches it, the second has gone away.
struct PortLog {
  std::vector<uint32_t> shorts;
  std::vector<std::string> longs;
  // Counted by the port's destructor, so it shows that closing a device really destroys its port.
  int closed = 0;
} portLog;

class RecordingPort : public MidiPortOutput {
 public:
  ~RecordingPort() override { ++portLog.closed; }
  MMRESULT Short(uint32_t message) override {
    portLog.shorts.push_back(message);
    return MMSYSERR_NOERROR;
  }
  MMRESULT Long(const uint8_t* data, size_t size) override {
    // Takes the size explicitly, since MIDI data may contain zero bytes that would end a C string
    // early.
    portLog.longs.emplace_back(reinterpret_cast<const char*>(data), size);
    return MMSYSERR_NOERROR;
  }
};

// 30 bytes and a two-byte character across the 31 a device name can hold.
const std::string kLongPortName = std::string(30, 'x') + "\xC3\xA9z";

// Client 14 can be opened; client 128 is listed but refused by OpenRecordingPort, like a port that
// vanished after the listing.
std::vector<MidiPort> TwoPorts() { return {{14, 0, "Midi Through Port-0"}, {128, 0, kLongPortName}}; }

MMRESULT OpenRecordingPort(const MidiPort& port, std::unique_ptr<MidiPortOutput>* output) {
  if (port.client != 14) return MMSYSERR_NODRIVER;
  *output = std::make_unique<RecordingPort>();
  return MMSYSERR_NOERROR;
}

const MidiPortBackend kTwoPortRouter{&TwoPorts, &OpenRecordingPort};

// Follows one port through listing, choice, opening and disappearance, with the fake driver's two
// devices listed ahead of it.
TEST(MidiOut, RouterPortsComeAfterTheDriversAndTheMapperKeepsThemByName) {
  ScratchFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  UseMidiPortBackend(&kTwoPortRouter);
  ASSERT_TRUE(RegistryStore().Update([](RegistryTree& t) {
    t.SetValue(RegistryRoot::LocalMachine, kDrivers32Key, "midi", RegistryValue::String(VELMO_FAKE_DRIVER));
    return true;
  }));
  // The driver's two devices take numbers 0 and 1, the router's ports 2 and 3.
  ASSERT_EQ(midiOutGetNumDevs(), 4u);
  MIDIOUTCAPS caps;
  ASSERT_EQ(midiOutGetDevCaps(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Fake B");
  ASSERT_EQ(midiOutGetDevCaps(2, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Midi Through Port-0");
  EXPECT_EQ(caps.wTechnology, MOD_MIDIPORT);
  // A port reports no voices or notes of its own, and accepts all 16 channels, hence the full
  // mask.
  EXPECT_EQ(caps.wVoices, 0u);
  EXPECT_EQ(caps.wNotes, 0u);
  EXPECT_EQ(caps.wChannelMask, 0xFFFFu);
  ASSERT_EQ(midiOutGetDevCaps(3, &caps, sizeof caps), MMSYSERR_NOERROR);
  // The name has 33 bytes and the field room for 31 and a zero. A cut at 31 would leave the lone
  // byte 0xC3, so the whole character goes and 30 remain.
  EXPECT_EQ(std::string(caps.szPname), std::string(30, 'x'));

  const HMIDIOUT mapper = reinterpret_cast<HMIDIOUT>(uintptr_t(MIDI_MAPPER));
  uint32_t id = 7;
  ASSERT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_SET, 2, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<uintptr_t>(&id), 0),
            MMSYSERR_NOERROR);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(KeptDeviceName(), "Midi Through Port-0");
  // The mapper opens the port it keeps.
  HMIDIOUT device = nullptr;
  ASSERT_EQ(midiOutOpen(&device, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutShortMsg(device, 0x90), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(portLog.shorts, std::vector<uint32_t>{0x90});
  // Without the router the kept name names nothing: the first device.
  UseMidiPortBackend(nullptr);
  // The id still holds 2 from the earlier question, so reading 0 shows that a fresh answer was
  // written. An unmatched name is no error.
  ASSERT_EQ(midiOutMessage(mapper, DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<uintptr_t>(&id), 0),
            MMSYSERR_NOERROR);
  EXPECT_EQ(id, 0u);
  UnloadInstalledDrivers();
  unsetenv("XDG_CONFIG_HOME");
  // The record outlives the test, and the next one expects exactly one closed port.
  portLog = {};
}

struct Told {
  HMIDIOUT device = nullptr;
  std::vector<uint32_t> messages;
  std::vector<uintptr_t> params;
};

// Keeps every message with its first parameter, so the order of callbacks and the header handed
// back can both be checked.
void TellMe(HMIDIOUT device, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
  auto* told = reinterpret_cast<Told*>(instance);
  told->device = device;
  told->messages.push_back(message);
  told->params.push_back(param1);
}

// A port is driven by the layer itself: bytes to the port, headers back at once with the
// callback a driver would give, reset as notes and controllers off on every channel.
TEST(MidiOut, RouterPortSendsAndGivesHeadersBackAtOnce) {
  ScratchFolder folder;
  setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  UseMidiPortBackend(&kTwoPortRouter);
  Told told;
  HMIDIOUT device = nullptr;
  // No driver is installed here, so the ports are devices 0 and 1. A failed open must leave the
  // caller's handle null.
  EXPECT_EQ(midiOutOpen(&device, 1, reinterpret_cast<uintptr_t>(&TellMe), reinterpret_cast<uintptr_t>(&told),
                        CALLBACK_FUNCTION),
            MMSYSERR_NODRIVER);  // that port went away
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(midiOutOpen(&device, 0, reinterpret_cast<uintptr_t>(&TellMe), reinterpret_cast<uintptr_t>(&told),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  EXPECT_EQ(told.device, device);
  EXPECT_EQ(told.messages, std::vector<uint32_t>{MOM_OPEN});

  EXPECT_EQ(midiOutShortMsg(device, 0x403C90), MMSYSERR_NOERROR);
  // The raw driver message is accepted for a port too, although no driver stands behind it.
  EXPECT_EQ(midiOutMessage(device, MODM_DATA, 0x003C80, 0), MMSYSERR_NOERROR);
  char gmOn[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
  MIDIHDR header{};
  header.lpData = gmOn;
  header.dwBufferLength = sizeof gmOn;
  EXPECT_EQ(midiOutLongMsg(device, &header, sizeof header), MIDIERR_UNPREPARED);
  ASSERT_EQ(midiOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutLongMsg(device, &header, sizeof header), MMSYSERR_NOERROR);
  // The mask leaves out the prepared flag, which stays set; the header must be done and no longer
  // queued as soon as the call returns.
  EXPECT_EQ(header.dwFlags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
  EXPECT_EQ(told.messages.back(), MOM_DONE);
  EXPECT_EQ(told.params.back(), reinterpret_cast<uintptr_t>(&header));
  EXPECT_EQ(portLog.longs, std::vector<std::string>{std::string(gmOn, sizeof gmOn)});

  // Drops the notes sent above, so that the comparison sees only what the reset sends.
  portLog.shorts.clear();
  EXPECT_EQ(midiOutReset(device), MMSYSERR_NOERROR);
  std::vector<uint32_t> off;
  // Builds the expected order, controller 123 (all notes off) and then 121 (reset controllers) for
  // each channel in turn. Channel 0 gives 0x7BB0 and 0x79B0, channel 15 gives 0x7BBF and 0x79BF.
  for (uint32_t channel = 0; channel < 16; ++channel)
    off.insert(off.end(), {0xB0 | channel | 123 << 8, 0xB0 | channel | 121 << 8});
  EXPECT_EQ(portLog.shorts, off);

  EXPECT_EQ(midiOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_FALSE(header.dwFlags & MHDR_PREPARED);
  EXPECT_EQ(midiOutClose(device), MMSYSERR_NOERROR);
  // The close callback has arrived by the time midiOutClose returns, so Told may live on this
  // test's stack.
  EXPECT_EQ(told.messages.back(), MOM_CLOSE);
  EXPECT_EQ(portLog.closed, 1);
  EXPECT_EQ(midiOutShortMsg(device, 0x90), MMSYSERR_INVALHANDLE);
  UseMidiPortBackend(nullptr);
  unsetenv("XDG_CONFIG_HOME");
  portLog = {};
}

}  // namespace
