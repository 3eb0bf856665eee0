// Installing and removing the driver for this user: the two shims copied as Pellum into
// the system folders, the path of this Mirello written into the 64-bit shim's resource
// slot, and Pellum registered as MIDI and wave driver in both views of the registry
// store, with the device class and enum keys. Runs in the server process, on the command
// thread, when the configuration sheet asks for it.
#pragma once
#include <string>
#include <string_view>

#include "platform/kernel/registry_store.h"

constexpr const char* kPellumFile = "Pellum.dll";
constexpr const char* kDriversDescKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc";
constexpr const char* kUserInstallableKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Userinstallable.drivers";
constexpr const char* kMediaClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}";
constexpr const char* kMediaEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\ROOT\\MEDIA";
constexpr const char* kDriverResourceMarker = "VELMO-RCDATA-100";

struct DriverInstallPaths {
  std::string mirelloLibrary;  // written into the installed 64-bit shim
  std::string tovetFile;
  std::string sabrelFile;
  std::string systemFolder;  // gets the 64-bit Pellum
  std::string wow64Folder;   // gets the 32-bit Pellum
};

// The companion files beside this library (or in their build folders) and the layer's
// system folders.
DriverInstallPaths DefaultInstallPaths(const std::string& moduleFolder, const std::string& mirelloLibrary);

// True when everything was written; on failure whatever was written is taken back.
// Installing again replaces the earlier entries, so one set is left.
// A library the shim would refuse to load is not installed: *problem (when given) then
// says which file and what to do about it.
bool InstallDriver(const DriverInstallPaths& paths, std::string* problem = nullptr);
// True when something of an installation was found and removed; false (nothing changed)
// when there was none or the store could not be written.
bool RemoveDriver(const DriverInstallPaths& paths);
// Exchanges (swap) or restores the first MIDI and WAVE entries of Drivers32 with Pellum's;
// the names that were first are kept in the driver's ini file (section Movement).
// False when the store could not be changed.
bool SwapWithFirstDevice(bool swap, const std::string& iniPath);

// Whether a Drivers32 MIDI value of this user's registry store (64-bit view) holds Pellum.
bool IsDriverInstalled();

// ---- numbering and lookups on a registry tree --------------------------------------------
// "MIDI" for 0, else "MIDI" followed by n.
std::string NumberedName(std::string_view base, int n);
// Counts base, base1, base2... while the value is a non-empty text: the first free number.
int CountNumberedValues(const RegistryTree& tree, RegistryView view, std::string_view key,
                        std::string_view base);
// The first numbered name (up to 1000) whose text equals data without regard to case; empty
// when none.
std::string FindDriverSlot(const RegistryTree& tree, RegistryView view, std::string_view key,
                           std::string_view base, std::string_view data);
// "0000" followed by n, its last four characters.
std::string FourDigitIndex(int n);
// The first four-digit subkey of key whose value is missing or empty.
int FindFreeIndex(const RegistryTree& tree, std::string_view key, std::string_view valueName);
// The four-digit index of the first subkey (up to 1000) whose value is "Mirello" without
// regard to case; empty when none.
std::string FindIndexWith(const RegistryTree& tree, std::string_view key, std::string_view valueName);
