// Installing and removing the driver in a scratch registry store and scratch system
// folders: the names it takes, what it leaves behind, the exchange with the first device,
// and a program of the platform layer that finds and plays the installed devices.
#include "driver/mirello/driver_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "driver/mirello/tests/driver_sandbox.h"
#include "engine/tests/helpers/scratch_files.h"
#include "platform/base/base.h"
#include "platform/multimedia/multimedia.h"

namespace {

namespace fs = std::filesystem;
constexpr RegistryRoot HKLM = RegistryRoot::LocalMachine;
constexpr RegistryView B64 = RegistryView::Default;
constexpr RegistryView B32 = RegistryView::Bits32;

RegistryTree Store() {
  RegistryTree t;
  EXPECT_TRUE(RegistryStore().Read(&t));
  return t;
}

std::string Text(const RegistryTree& t, std::string_view key, std::string_view name,
                 RegistryView view = B64) {
  const RegistryValue* v = t.GetValue(HKLM, key, name, view);
  return v ? v->text : "<none>";
}

void Preset(const std::function<void(RegistryTree&)>& fill) {
  ASSERT_TRUE(RegistryStore().Update([&](RegistryTree& t) {
    fill(t);
    return true;
  }));
}

// Every value with its key; keys without values, which removal leaves as the system's
// deletion of values does, are not part of it.
std::vector<std::string> Values(const RegistryTree& t) {
  std::vector<std::string> out;
  std::string key;
  std::istringstream lines(t.Serialize());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("K\t", 0) == 0) key = line;
    if (line.rfind("V\t", 0) == 0) out.push_back(key + " " + line);
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DriverInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    paths = DefaultInstallPaths(folder.path(), folder / "libMirello.so");
    paths.tovetFile = VELMO_TOVET;
    paths.sabrelFile = VELMO_SABREL;
    // The library to install, as a build leaves it (whatever this run's umask).
    folder.Write("libMirello.so", "");
    chmod(paths.mirelloLibrary.c_str(), 0644);
  }
  std::string Pellum() const { return paths.systemFolder + "/Pellum.dll"; }
  std::string Pellum32() const { return paths.wow64Folder + "/Pellum.dll"; }

  ScratchFolder folder;
  DriverInstallPaths paths;
};

// An installation that cannot write the store leaves what was installed before it, files
// and entries alike.
TEST_F(DriverInstall, AFailedInstallationChangesNothing) {
  ASSERT_TRUE(InstallDriver(paths));
  const std::string shim = ReadFile(Pellum()), shim32 = ReadFile(Pellum32());
  ASSERT_FALSE(shim.empty());
  // A damaged store: it cannot be read, so no change is written to it.
  std::string store;
  for (const auto& entry : fs::directory_iterator(RegistryStore().Folder()))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') store = entry.path();
  ASSERT_FALSE(store.empty());
  const std::string saved = ReadFile(store);
  std::ofstream(store, std::ios::binary | std::ios::trunc) << "\x01" "damaged";
  EXPECT_FALSE(InstallDriver(paths));
  EXPECT_EQ(ReadFile(Pellum()), shim);
  EXPECT_EQ(ReadFile(Pellum32()), shim32);
  std::ofstream(store, std::ios::binary | std::ios::trunc) << saved;
  EXPECT_TRUE(IsDriverInstalled());
}

// A library the shim would refuse (writable by the group, as under umask 002) is not
// installed at all: the devices would answer errors and vanish. The message names the
// file and the fix.
TEST_F(DriverInstall, RefusesALibraryTheShimWouldNotLoad) {
  const std::vector<std::string> before = Values(Store());
  for (const mode_t mode : {mode_t(0664), mode_t(0646)}) {
    chmod(paths.mirelloLibrary.c_str(), mode);
    std::string problem;
    EXPECT_FALSE(InstallDriver(paths, &problem)) << std::oct << mode;
    EXPECT_NE(problem.find(paths.mirelloLibrary), std::string::npos) << problem;
    EXPECT_NE(problem.find("chmod go-w"), std::string::npos) << problem;
    EXPECT_FALSE(fs::exists(Pellum()));
    EXPECT_EQ(Values(Store()), before);
  }
  std::string problem;
  fs::remove(paths.mirelloLibrary);
  EXPECT_FALSE(InstallDriver(paths, &problem));
  EXPECT_NE(problem.find(paths.mirelloLibrary), std::string::npos) << problem;
  chmod(folder.Write("libMirello.so", "").c_str(), 0644);
  EXPECT_TRUE(InstallDriver(paths, &problem));
  EXPECT_TRUE(IsDriverInstalled());
}

TEST_F(DriverInstall, TakesTheFirstFreeNamesInEachViewAndRemovesToTheTreeItFound) {
  // 64-bit view: MIDI, MIDI1 and WAVE taken; 32-bit view: nothing; Userinstallable.drivers
  // lists WAVE and WAVE1 in the 64-bit view, so Pellum's WAVE1 is not added there. The
  // class index 0000 belongs to another provider.
  Preset([](RegistryTree& t) {
    t.SetValue(HKLM, kDrivers32Key, "MIDI", RegistryValue::String("a.so"));
    t.SetValue(HKLM, kDrivers32Key, "MIDI1", RegistryValue::String("b.so"));
    t.SetValue(HKLM, kDrivers32Key, "MIDI3", RegistryValue::String("gap.so"));
    t.SetValue(HKLM, kDrivers32Key, "WAVE", RegistryValue::String("c.so"));
    t.SetValue(HKLM, kUserInstallableKey, "WAVE", RegistryValue::String("c.so"));
    t.SetValue(HKLM, kUserInstallableKey, "WAVE1", RegistryValue::String("d.so"));
    t.SetValue(HKLM, std::string(kMediaClassKey) + "\\0000", "ProviderName", RegistryValue::String("Other"));
  });
  const std::vector<std::string> before = Values(Store());

  for (int round = 0; round < 2; ++round) {  // installing again leaves one set
    ASSERT_TRUE(InstallDriver(paths)) << "round " << round;
    const RegistryTree t = Store();
    struct Case {
      std::string key, name;
      RegistryView view;
      std::string want;
    } cases[] = {
        {kDrivers32Key, "MIDI2", B64, "Pellum.dll"},
        {kDrivers32Key, "MIDI4", B64, "<none>"},
        {kDrivers32Key, "WAVE1", B64, "Pellum.dll"},
        {kUserInstallableKey, "WAVE1", B64, "d.so"},
        {kDrivers32Key, "MIDI", B32, "Pellum.dll"},
        {kDrivers32Key, "MIDI1", B32, "<none>"},
        {kDrivers32Key, "WAVE", B32, "Pellum.dll"},
        {kUserInstallableKey, "WAVE", B32, "Pellum.dll"},
        {kDriversDescKey, "Pellum.dll", B64, "Sonvel MIDI Driver"},
        {kDriversDescKey, "Pellum.dll", B32, "Sonvel MIDI Driver"},
        {std::string(kMediaClassKey) + "\\0001", "ProviderName", B64, "Mirello"},
        {std::string(kMediaClassKey) + "\\0002", "ProviderName", B64, "<none>"},
        {std::string(kMediaClassKey) + "\\0001\\Drivers", "SubClasses", B64, "midi,wave"},
        {std::string(kMediaClassKey) + "\\0001\\Drivers\\midi\\Pellum.dll", "Alias", B64, "MIDI"},
        {std::string(kMediaClassKey) + "\\0001\\Drivers\\wave\\Pellum.dll", "Alias", B64, "WAVE"},
        {std::string(kMediaClassKey) + "\\0001\\Drivers\\wave\\Pellum.dll", "Description", B64,
         "Sonvel WAVE Out"},
        {std::string(kMediaEnumKey) + "\\0000", "Driver", B64,
         "{4d36e96c-e325-11ce-bfc1-08002be10318}\\0001"},
        {std::string(kMediaEnumKey) + "\\0001", "Mfg", B64, "<none>"},
    };
    for (const Case& c : cases)
      EXPECT_EQ(Text(t, c.key, c.name, c.view), c.want) << c.key << " " << c.name << " view " << int(c.view);
    const RegistryValue* ids = t.GetValue(HKLM, std::string(kMediaEnumKey) + "\\0000", "HardwareID");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->strings, std::vector<std::string>{"ROOT\\MEDIA"});
  }
  // The installed shim names this library in its slot; the 32-bit one is a plain copy.
  EXPECT_NE(ReadFile(Pellum()).find(std::string("VELMO-RCDATA-100") + paths.mirelloLibrary),
            std::string::npos);
  EXPECT_EQ(ReadFile(Pellum32()), ReadFile(VELMO_SABREL));
  struct stat st;
  ASSERT_EQ(stat(Pellum().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u) << "the shim only loads what nobody else can change";

  ASSERT_TRUE(RemoveDriver(paths));
  EXPECT_EQ(Values(Store()), before);
  EXPECT_FALSE(fs::exists(Pellum()));
  EXPECT_FALSE(fs::exists(Pellum32()));
  // Nothing left to remove: reported, and the store is not touched.
  const std::string removed = Store().Serialize();
  EXPECT_FALSE(RemoveDriver(paths));
  EXPECT_EQ(Store().Serialize(), removed);
}

TEST_F(DriverInstall, RemovingWithoutTheMidiEntryStillRemovesTheRest) {
  ASSERT_TRUE(InstallDriver(paths));
  Preset([](RegistryTree& t) { t.DeleteValue(HKLM, kDrivers32Key, "MIDI"); });
  ASSERT_TRUE(RemoveDriver(paths));
  const RegistryTree t = Store();
  EXPECT_EQ(Text(t, kDrivers32Key, "WAVE"), "<none>");
  EXPECT_EQ(Text(t, kDrivers32Key, "MIDI", B32), "<none>");
  EXPECT_TRUE(t.SubKeys(HKLM, kMediaClassKey).empty());
  EXPECT_TRUE(t.SubKeys(HKLM, kMediaEnumKey).empty());
  EXPECT_FALSE(fs::exists(Pellum()));
}

TEST_F(DriverInstall, AFailedInstallationLeavesNothing) {
  // No shim to copy: nothing is written at all.
  DriverInstallPaths missing = paths;
  missing.tovetFile = folder / "absent.so";
  EXPECT_FALSE(InstallDriver(missing));
  EXPECT_TRUE(Store().ValueNames(HKLM, kDrivers32Key).empty());
  EXPECT_FALSE(fs::exists(Pellum()));

  // A shim without a resource slot is refused before anything is written.
  DriverInstallPaths plain = paths;
  plain.tovetFile = folder.Write("plain.so", std::string(9000, 'x'));
  EXPECT_FALSE(InstallDriver(plain));
  EXPECT_FALSE(fs::exists(Pellum()));

  // A store that cannot be read is never replaced, and the copied shims go again.
  folder.Write("config/velmo/registry/store", "this is no registry store\n");
  EXPECT_FALSE(InstallDriver(paths));
  EXPECT_FALSE(fs::exists(Pellum()));
  EXPECT_FALSE(fs::exists(Pellum32()));
  EXPECT_EQ(ReadFile(folder / "config/velmo/registry/store"), "this is no registry store\n");
  for (const auto& entry : fs::directory_iterator(paths.systemFolder))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(DriverInstall, SwapWithTheFirstDeviceAndBack) {
  const std::string ini = folder / "Mirello.ini";
  Preset([](RegistryTree& t) {
    t.SetValue(HKLM, kDrivers32Key, "MIDI", RegistryValue::String("first.so"));
    t.SetValue(HKLM, kDrivers32Key, "WAVE", RegistryValue::String("wfirst.so"));
    t.SetValue(HKLM, kUserInstallableKey, "WAVE", RegistryValue::String("ufirst.so"));
  });
  ASSERT_TRUE(InstallDriver(paths));
  const std::string installed = Store().Serialize();
  ASSERT_TRUE(SwapWithFirstDevice(true, ini));
  RegistryTree t = Store();
  EXPECT_EQ(Text(t, kDrivers32Key, "MIDI"), "Pellum.dll");
  EXPECT_EQ(Text(t, kDrivers32Key, "MIDI1"), "first.so");
  EXPECT_EQ(Text(t, kDrivers32Key, "WAVE"), "Pellum.dll");
  EXPECT_EQ(Text(t, kDrivers32Key, "WAVE1"), "wfirst.so");
  EXPECT_EQ(Text(t, kUserInstallableKey, "WAVE"), "Pellum.dll");
  EXPECT_EQ(Text(t, kUserInstallableKey, "WAVE1"), "ufirst.so");
  char saved[64];
  GetPrivateProfileStringA("Movement", "SwapMidiName", "?", saved, sizeof saved, ini.c_str());
  EXPECT_STREQ(saved, "first.so");

  // Already first: an empty saved name, nothing changes.
  const std::string swapped = Store().Serialize();
  ASSERT_TRUE(SwapWithFirstDevice(true, ini));
  EXPECT_EQ(Store().Serialize(), swapped);
  GetPrivateProfileStringA("Movement", "SwapMidiName", "?", saved, sizeof saved, ini.c_str());
  EXPECT_STREQ(saved, "");

  // Restoring with the names saved by the first exchange puts everything back.
  WritePrivateProfileStringA("Movement", "SwapMidiName", "first.so", ini.c_str());
  WritePrivateProfileStringA("Movement", "SwapWaveName", "wfirst.so", ini.c_str());
  ASSERT_TRUE(SwapWithFirstDevice(false, ini));
  EXPECT_EQ(Store().Serialize(), installed);
}

// A program that knows nothing of the driver lists the installed devices and plays
// through them; after removal it lists them no more.
TEST(DriverInstalled, ProgramsOfThePlatformListAndPlayTheDevices) {
  DriverSandbox sandbox;
  setenv("XDG_DATA_HOME", (sandbox.folder / "data").c_str(), 1);
  // Only what the installation writes registers the driver.
  Preset([](RegistryTree& t) { t.DeleteValue(HKLM, kDrivers32Key, "midi1"); });
  std::string out;
  ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "list"}, &out, 60000), 0);
  EXPECT_EQ(out.find("Sonvel"), std::string::npos) << out;

  for (const char* file : {VELMO_TOVET, VELMO_SABREL})
    fs::copy_file(file, sandbox.folder / fs::path(file).filename().string());
  const DriverInstallPaths paths =
      DefaultInstallPaths(sandbox.folder.path(), sandbox.folder / "libMirello.so");
  ASSERT_EQ(paths.systemFolder, sandbox.folder / "data/velmo/windows/system32");
  ASSERT_TRUE(InstallDriver(paths));

  out.clear();
  ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "list"}, &out, 120000), 0) << out;
  EXPECT_NE(out.find("midi Sonvel MIDI Out\n"), std::string::npos) << out;
  // The wave-out table lists installed drivers' devices only once it has a backend for
  // them; until then the wave device is reached through the library itself.
  if (out.find("wave Sonvel") != std::string::npos) {
    EXPECT_NE(out.find("wave Sonvel WAVE Out\n"), std::string::npos) << out;
  }
  out.clear();
  ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "notes", "3"}, &out, 120000), 0) << out;
  EXPECT_NE(out.find("device Sonvel MIDI Out"), std::string::npos) << out;
  ASSERT_TRUE(sandbox.WaitForCapture(30000)) << "the server did not play";

  ASSERT_TRUE(RemoveDriver(paths));
  out.clear();
  ASSERT_EQ(DriverSandbox::Run({VELMO_SONG_PLAYER, "list"}, &out, 60000), 0);
  EXPECT_EQ(out.find("Sonvel"), std::string::npos) << out;
}

}  // namespace
