/*
 * Installs, removes and reorders the driver by changing files in two system folders and numbered
 * values in the registry store. InstallDriver works in a fixed order: it checks the library, notes
 * the present files, copies the shims, and only then writes the registry, so a failed step can
 * still be taken back. Registry changes are made on a RegistryTree inside one
 * RegistryStore().Update. RemoveEntries finds what WriteEntries wrote by its text and not by
 * remembered numbers, since other drivers may have moved the numbering. SwapWithFirstDevice
 * exchanges those same values and keeps the displaced names in the ini file for the way back.
 */
#include "driver/mirello/driver_install.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "driver/tovet/trusted_library.h"
#include "platform/base/base.h"
#include "platform/kernel/resource_slot.h"
#include "platform/multimedia/multimedia.h"

namespace {

constexpr const char* kMovement = "Movement";
constexpr const char* kProvider = "Mirello";
constexpr const char* kMediaClassGuid = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
constexpr const char* kDriverDescription = "Sonvel MIDI Driver";
constexpr RegistryRoot HKLM = RegistryRoot::LocalMachine;
// The order counts: WriteEntries takes the alias names from the view it visits last.
constexpr RegistryView kViews[2] = {RegistryView::Default, RegistryView::Bits32};

// The lengths are compared first, so strncasecmp stays inside both views, which need not end in a
// zero byte.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A missing value and a value of another type both give empty text, which the lookups below take
// as "not there". A number gives its decimal text, so 0 becomes "0" and counts as present.
std::string TextOf(const RegistryValue* v) {
  if (!v) return {};
  if (v->type == RegistryType::Number) return std::to_string(v->number);
  return v->type == RegistryType::String ? v->text : std::string();
}

std::string Text(const RegistryTree& t, RegistryRoot root, std::string_view key, std::string_view name,
                 RegistryView view = RegistryView::Default) {
  return TextOf(t.GetValue(root, key, name, view));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The fallback is returned without a check. When neither file exists, the path leads nowhere and
// CopyShim fails on it later.
std::string Companion(const std::string& folder, const char* name, const char* fallback) {
  const std::string first = folder + "/" + name;
  return FileExists(first) ? first : folder + "/" + fallback;
}

// A missing file answers false and leaves *bytes alone; InstallDriver uses that answer to tell
// whether there was a file to put back.
bool ReadWholeFile(const std::string& path, std::string* bytes) {
  if (!FileExists(path)) return false;
  std::ifstream in(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Makes each parent in turn: for "/a/b" the loop makes "/a" at 2 and "/a/b" at 4. It starts at 1
// so that the leading slash never yields an empty name. Folders that exist already are accepted
// and keep their mode.
bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The shim arrives whole or not at all: it is written beside its name and renamed.
bool CopyShim(const std::string& from, const std::string& folder, const std::string* slotText) {
  std::string bytes;
  if (!ReadWholeFile(from, &bytes) || !MakeFolders(folder)) return false;
  // The slot is patched in memory before anything is written, so the installed file never appears
  // without its path. The 32-bit shim passes null and is copied unchanged.
  if (slotText && !PatchResourceSlot(&bytes, kDriverResourceMarker, *slotText)) return false;
  return ReplaceFileWith(folder + "/" + kPellumFile, bytes, 0755);
}

// Deletes the numbered value of key whose text is Pellum's; true when there was one.
bool DeletePellumValue(RegistryTree& t, RegistryView view, const char* key, const char* base) {
  const std::string name = FindDriverSlot(t, view, key, base, kPellumFile);
  // An empty name means Pellum is not listed, and then no delete is tried.
  return !name.empty() && t.DeleteValue(HKLM, key, name, view);
}

// Every registry entry of an installation, in both views; true when any was found.
bool RemoveEntries(RegistryTree& t) {
  // No step ends the function early: each entry is tried on its own, so an installation of which
  // only parts are left is cleared too.
  bool found = false;
  for (const RegistryView view : kViews) {
    if (DeletePellumValue(t, view, kDrivers32Key, "MIDI")) found = true;
    if (t.DeleteValue(HKLM, kDriversDescKey, kPellumFile, view)) found = true;
    if (DeletePellumValue(t, view, kDrivers32Key, "WAVE")) found = true;
    if (DeletePellumValue(t, view, kUserInstallableKey, "WAVE")) found = true;
  }
  // The class key and the enum key are numbered independently, so each is looked up by its own
  // provider text. DeleteTree also takes the Drivers subkeys that WriteEntries put below the class
  // key.
  const std::string classIndex = FindIndexWith(t, kMediaClassKey, "ProviderName");
  if (!classIndex.empty() && t.DeleteTree(HKLM, std::string(kMediaClassKey) + "\\" + classIndex))
    found = true;
  const std::string enumIndex = FindIndexWith(t, kMediaEnumKey, "Mfg");
  if (!enumIndex.empty() && t.DeleteTree(HKLM, std::string(kMediaEnumKey) + "\\" + enumIndex)) found = true;
  return found;
}

void SetText(RegistryTree& t, std::string_view key, std::string_view name, std::string text,
             RegistryView view = RegistryView::Default) {
  t.SetValue(HKLM, key, name, RegistryValue::String(std::move(text)), view);
}

// The reverse of NumberedName: "WAVE3" gives 3 and the bare "WAVE" gives 0.
int NumberOf(std::string_view name, std::string_view base) {
  return name.size() > base.size() ? std::atoi(std::string(name.substr(base.size())).c_str()) : 0;
}

// Expects that no entries of ours are left, which is why InstallDriver runs RemoveEntries before
// it in the same update. Otherwise a second set would be added under the next free numbers.
void WriteEntries(RegistryTree& t) {
  std::string midiAlias, waveAlias;
  for (const RegistryView view : kViews) {
    // The count stops at the first gap. With MIDI, MIDI1 and MIDI2 taken the new name is MIDI3;
    // with MIDI1 missing it is MIDI1, and MIDI2 is left as it is.
    const std::string midi = NumberedName("MIDI", CountNumberedValues(t, view, kDrivers32Key, "MIDI"));
    SetText(t, kDrivers32Key, midi, kPellumFile, view);
    SetText(t, kDriversDescKey, kPellumFile, kDriverDescription, view);
    // The number found in Drivers32 is also used for Userinstallable.drivers, where it may be
    // taken. Say it is WAVE2: if that key lists only WAVE, its count is 1 and WAVE2 is written
    // there; if it lists WAVE to WAVE2, its count is 3 and nothing is written, so no other
    // driver's entry is overwritten.
    const std::string wave = NumberedName("WAVE", CountNumberedValues(t, view, kDrivers32Key, "WAVE"));
    SetText(t, kDrivers32Key, wave, kPellumFile, view);
    // Only a name past the consecutive WAVE values already listed there is added.
    if (NumberOf(wave, "WAVE") >= CountNumberedValues(t, view, kUserInstallableKey, "WAVE"))
      SetText(t, kUserInstallableKey, wave, kPellumFile, view);
    midiAlias = midi;  // the 32-bit view's names, written last, are the aliases
    waveAlias = wave;
  }
  // The two indexes can differ, for example 0003 for the class and 0000 for the enum key. Both are
  // looked up before the first write below, which would make the index found look taken.
  const std::string classIndex = FourDigitIndex(FindFreeIndex(t, kMediaClassKey, "ProviderName"));
  const std::string enumIndex = FourDigitIndex(FindFreeIndex(t, kMediaEnumKey, "Mfg"));
  const std::string classKey = std::string(kMediaClassKey) + "\\" + classIndex;
  const std::string enumKey = std::string(kMediaEnumKey) + "\\" + enumIndex;
  SetText(t, enumKey, "ClassGUID", kMediaClassGuid);
  SetText(t, classKey, "DriverDesc", kDriverDescription);
  SetText(t, classKey, "ProviderName", kProvider);
  SetText(t, classKey + "\\Drivers", "SubClasses", "midi,wave");
  const std::string midiKey = classKey + "\\Drivers\\midi\\" + kPellumFile;
  SetText(t, midiKey, "Driver", kPellumFile);
  SetText(t, midiKey, "Description", "Sonvel MIDI Out");
  // The alias is the name of the Drivers32 value, so it has to be the one written in the loop
  // above.
  SetText(t, midiKey, "Alias", midiAlias);
  const std::string waveKey = classKey + "\\Drivers\\wave\\" + kPellumFile;
  SetText(t, waveKey, "Driver", kPellumFile);
  SetText(t, waveKey, "Description", "Sonvel WAVE Out");
  SetText(t, waveKey, "Alias", waveAlias);
  t.SetValue(HKLM, enumKey, "HardwareID", RegistryValue::MultiString({"ROOT\\MEDIA"}));
  // Links the enum key to its class key by the class index: the GUID, a backslash and, say, 0003.
  SetText(t, enumKey, "Driver", std::string(kMediaClassGuid) + "\\" + classIndex);
  SetText(t, enumKey, "Mfg", kProvider);
  SetText(t, enumKey, "DeviceDesc", kDriverDescription);
  t.SetValue(HKLM, enumKey, "ConfigFlags", RegistryValue::Number(0));
  t.SetValue(HKLM, enumKey, "Capabilities", RegistryValue::Number(0));
}

// Pellum takes the first entry "base" of key, whose old text moves to Pellum's name there.
// Answers the old first text, or empty when Pellum was first already or is not listed.
std::string TakeFirst(RegistryTree& t, const char* key, const char* base) {
  // With MIDI = a.drv and MIDI2 = Pellum, own is MIDI2. Afterwards MIDI2 holds a.drv, MIDI holds
  // Pellum, and a.drv is the answer that the caller saves. Both texts have to be read before
  // either value is written.
  const std::string own = FindDriverSlot(t, RegistryView::Default, key, base, kPellumFile);
  if (own.empty()) return {};
  const std::string first = Text(t, HKLM, key, base);
  if (SameText(first, kPellumFile)) return {};
  SetText(t, key, own, first);
  SetText(t, key, base, kPellumFile);
  return first;
}

// The saved text goes back to the first entry of key when Pellum is first there; the entry
// that holds it becomes Pellum's again.
void GiveBackFirst(RegistryTree& t, const char* key, const char* base, const std::string& saved) {
  // Acts only while the exchange still stands. If another driver has become first since, its place
  // is not touched.
  if (saved.empty() || !SameText(Text(t, HKLM, key, base), kPellumFile)) return;
  // The entry is searched by its text because its number was not saved. When the saved driver is
  // no longer listed, nothing changes, so Pellum does not lose its only entry.
  const std::string holder = FindDriverSlot(t, RegistryView::Default, key, base, saved);
  if (holder.empty()) return;
  SetText(t, key, base, saved);
  SetText(t, key, holder, kPellumFile);
}

}  // namespace

std::string NumberedName(std::string_view base, int n) {
  return n == 0 ? std::string(base) : std::string(base) + std::to_string(n);
}

int CountNumberedValues(const RegistryTree& tree, RegistryView view, std::string_view key,
                        std::string_view base) {
  int n = 0;
  while (!Text(tree, HKLM, key, NumberedName(base, n), view).empty()) ++n;
  return n;
}

std::string FindDriverSlot(const RegistryTree& tree, RegistryView view, std::string_view key,
                           std::string_view base, std::string_view data) {
  // Unlike CountNumberedValues, this search goes on past gaps, so an entry is still found after a
  // lower number was removed. The limit is what ends the search when there is no match.
  for (int n = 0; n <= 1000; ++n) {
    const std::string name = NumberedName(base, n);
    if (SameText(Text(tree, HKLM, key, name, view), data)) return name;
  }
  return {};
}

std::string FourDigitIndex(int n) {
  // 7 gives "00007" and so "0007"; 12 gives "000012" and so "0012".
  const std::string s = "0000" + std::to_string(n);
  return s.substr(s.size() - 4);
}

int FindFreeIndex(const RegistryTree& tree, std::string_view key, std::string_view valueName) {
  for (int n = 0;; ++n)
    if (Text(tree, HKLM, std::string(key) + "\\" + FourDigitIndex(n), valueName).empty()) return n;
}

std::string FindIndexWith(const RegistryTree& tree, std::string_view key, std::string_view valueName) {
  for (int n = 0; n <= 1000; ++n) {
    const std::string index = FourDigitIndex(n);
    // WriteEntries stores this same provider text as ProviderName in the class key and as Mfg in
    // the enum key, so one lookup serves both.
    if (SameText(Text(tree, HKLM, std::string(key) + "\\" + index, valueName), kProvider)) return index;
  }
  return {};
}

DriverInstallPaths DefaultInstallPaths(const std::string& moduleFolder, const std::string& mirelloLibrary) {
  DriverInstallPaths p;
  p.mirelloLibrary = mirelloLibrary;
  p.tovetFile = Companion(moduleFolder, "libTovet.so", "Tovet/Release64/libTovet.so");
  p.sabrelFile = Companion(moduleFolder, "libSabrel.so", "Sabrel/Release/libSabrel.so");
  p.systemFolder = SystemFolder();
  p.wow64Folder = SystemWow64Folder();
  return p;
}

bool IsDriverInstalled() {
  RegistryTree tree;
  if (!RegistryStore().Read(&tree)) return false;
  // Goes through all value names instead of counting up, so neither a gap nor a high number hides
  // the entry.
  for (const std::string& name : tree.ValueNames(HKLM, kDrivers32Key)) {
    if (strncasecmp(name.c_str(), "midi", 4) != 0) continue;
    const std::string text = Text(tree, HKLM, kDrivers32Key, name);
    // The value may hold a path or a bare file name. Without a slash rfind gives npos, and npos +
    // 1 wraps to 0, so the whole text is kept.
    const std::string base = text.substr(text.rfind('/') + 1);
    if (SameText(base, "libPellum.so") || SameText(base, kPellumFile)) return true;
  }
  return false;
}

bool InstallDriver(const DriverInstallPaths& paths, std::string* problem) {
  std::string text;
  // Checked before any file or registry value is touched, so a refusal leaves the present
  // installation as it was.
  switch (CheckLibraryTrust(paths.mirelloLibrary)) {
    case LibraryTrust::kTrusted:
      break;
    case LibraryTrust::kWritableByOthers:
      text = paths.mirelloLibrary +
             " はグループか他のユーザーが書き込めるため、ドライバーとして読み込まれません。" + "chmod go-w " +
             paths.mirelloLibrary + " で書き込みを禁止してください";
      break;
    case LibraryTrust::kForeignOwner:
      text = paths.mirelloLibrary +
             " の所有者がこのユーザーでも root でもないため、ドライバーとして読み込まれません。" +
             "自分のファイルとしてコピーし直してください";
      break;
    default:
      text = paths.mirelloLibrary + " が見つからないため、ドライバーとして登録できません";
      break;
  }
  // The text doubles as the verdict: only the first case above leaves it empty. Failures further
  // down answer false without setting *problem.
  if (!text.empty()) {
    if (problem) *problem = text;
    return false;
  }
  // What is installed now stays as it is when this installation fails half-way.
  const std::string installed[2] = {paths.systemFolder + "/" + kPellumFile,
                                    paths.wow64Folder + "/" + kPellumFile};
  std::string before[2];
  bool existed[2];
  // existed tells a file that must be written back from one that was not there and must be deleted
  // again; the bytes alone could not, since an empty file and no file look the same.
  for (int i = 0; i < 2; ++i) existed[i] = ReadWholeFile(installed[i], &before[i]);
  auto restore = [&] {
    for (int i = 0; i < 2; ++i) {
      if (existed[i])
        ReplaceFileWith(installed[i], before[i], 0755);
      else
        unlink(installed[i].c_str());
    }
  };
  if (!CopyShim(paths.tovetFile, paths.systemFolder, &paths.mirelloLibrary)) {
    restore();
    return false;
  }
  CopyShim(paths.sabrelFile, paths.wow64Folder, nullptr);  // 32-bit programs are optional
  // All entries in one change of the store: they are there together or not at all, and
  // the entries of an earlier installation are replaced rather than added to.
  const bool written = RegistryStore().Update([](RegistryTree& t) {
    RemoveEntries(t);
    WriteEntries(t);
    return true;
  });
  // The registry was not changed, so the files have to match the entries that are still in it.
  if (!written) restore();
  return written;
}

bool RemoveDriver(const DriverInstallPaths& paths) {
  bool registered = false;
  // Whether entries were found is kept apart from whether the update succeeded. Finding none is no
  // failure by itself: a shim file left in either folder still makes the answer true.
  const bool written = RegistryStore().Update([&](RegistryTree& t) { return registered = RemoveEntries(t); });
  bool files = false;
  for (const std::string& folder : {paths.systemFolder, paths.wow64Folder})
    if (unlink((folder + "/" + kPellumFile).c_str()) == 0) files = true;
  if (registered && !written) return false;
  return registered || files;
}

bool SwapWithFirstDevice(bool swap, const std::string& iniPath) {
  const char* ini = iniPath.c_str();
  if (swap) {
    std::string midi, wave;
    const bool written = RegistryStore().Update([&](RegistryTree& t) {
      midi = TakeFirst(t, kDrivers32Key, "MIDI");
      const std::string userWave = Text(t, HKLM, kUserInstallableKey, "WAVE");
      wave = TakeFirst(t, kDrivers32Key, "WAVE");
      // wave is empty when Pellum was first already or is not listed, and then the user list stays
      // untouched. Otherwise Drivers32 has just been exchanged, so the old text now stands under
      // Pellum's former name: from WAVE = a.drv and WAVE1 = Pellum, own becomes WAVE1.
      if (!wave.empty()) {
        // Userinstallable.drivers follows: its old first entry moves to Pellum's name.
        const std::string own = FindDriverSlot(t, RegistryView::Default, kDrivers32Key, "WAVE", wave);
        if (!userWave.empty() && !SameText(userWave, kPellumFile))
          SetText(t, kUserInstallableKey, own, userWave);
        SetText(t, kUserInstallableKey, "WAVE", kPellumFile);
      }
      return true;
    });
    // The names go into the ini file only after the registry was changed, so a failed update does
    // not leave names there for an exchange that never took place.
    if (!written) return false;
    WritePrivateProfileStringA(kMovement, "SwapMidiName", midi.c_str(), ini);
    WritePrivateProfileStringA(kMovement, "SwapWaveName", wave.c_str(), ini);
    return true;
  }
  char midi[260], wave[260];
  // A missing key reads as empty text, on which GiveBackFirst does nothing.
  GetPrivateProfileStringA(kMovement, "SwapMidiName", "", midi, sizeof midi, ini);
  GetPrivateProfileStringA(kMovement, "SwapWaveName", "", wave, sizeof wave, ini);
  return RegistryStore().Update([&](RegistryTree& t) {
    GiveBackFirst(t, kDrivers32Key, "MIDI", midi);
    // Both values are read before GiveBackFirst, which changes them: afterwards WAVE no longer
    // holds Pellum, and the holder no longer has the saved text.
    const bool waveFirst = SameText(Text(t, HKLM, kDrivers32Key, "WAVE"), kPellumFile);
    const std::string holder = FindDriverSlot(t, RegistryView::Default, kDrivers32Key, "WAVE", wave);
    GiveBackFirst(t, kDrivers32Key, "WAVE", wave);
    // The same three conditions as in GiveBackFirst, so the user list follows exactly when
    // Drivers32 was given back. With holder WAVE1, the text of WAVE1 returns to WAVE and Pellum to
    // WAVE1.
    if (*wave && waveFirst && !holder.empty()) {
      const std::string userFirst = Text(t, HKLM, kUserInstallableKey, holder);
      if (!userFirst.empty()) {
        SetText(t, kUserInstallableKey, "WAVE", userFirst);
        SetText(t, kUserInstallableKey, holder, kPellumFile);
      }
    }
    return true;
  });
}
