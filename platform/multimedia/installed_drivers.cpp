// Loading, opening and freeing the installed driver libraries.
#include "platform/multimedia/installed_drivers.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/base.h"
#include "platform/kernel/named_objects.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/registry_store.h"

namespace {

// Never destroyed: drivers are freed by the exit handler, and a driver's own threads may
// still look here while the program ends.
std::mutex& driversMutex = *new std::mutex;
auto& loadedDrivers = *new std::vector<std::unique_ptr<InstalledDriver>>;
bool exitHandlerSet = false;

intptr_t CallDriverProc(const InstalledDriver& d, uint32_t message) {
  auto* handle = reinterpret_cast<HDRVR>(const_cast<InstalledDriver*>(&d));
  if (d.driverProc) return d.driverProc(uintptr_t(d.driverId), handle, message, 0, 0);
  return DefDriverProc(uintptr_t(d.driverId), handle, message, 0, 0);
}

void Unload(InstalledDriver& d) {
  CallDriverProc(d, DRV_CLOSE);
  CallDriverProc(d, DRV_DISABLE);
  CallDriverProc(d, DRV_FREE);
  FreeLibrary(static_cast<HMODULE>(d.module));
  d.module = nullptr;
}

// Loads and opens one library; null when it cannot be loaded or refuses to load or open.
std::unique_ptr<InstalledDriver> Load(const std::string& file) {
  auto d = std::make_unique<InstalledDriver>();
  d->file = file;
  // A bare name, as an installation registers it, is a library of the system folder.
  const std::string path = file.find('/') == std::string::npos ? SystemFolder() + "/" + file : file;
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return nullptr;
  d->module = module;
  d->driverProc = reinterpret_cast<DriverProcFunction>(GetProcAddress(module, "DriverProc"));
  d->modMessage = reinterpret_cast<DriverMessageFunction>(GetProcAddress(module, "modMessage"));
  d->wodMessage = reinterpret_cast<DriverMessageFunction>(GetProcAddress(module, "wodMessage"));
  if (CallDriverProc(*d, DRV_LOAD) == 0) {
    FreeLibrary(module);
    return nullptr;
  }
  if (CallDriverProc(*d, DRV_ENABLE) == 0) {
    CallDriverProc(*d, DRV_FREE);
    FreeLibrary(module);
    return nullptr;
  }
  d->driverId = CallDriverProc(*d, DRV_OPEN);
  if (d->driverId == 0) {
    CallDriverProc(*d, DRV_DISABLE);
    CallDriverProc(*d, DRV_FREE);
    FreeLibrary(module);
    return nullptr;
  }
  return d;
}

void UnloadAtExit() { UnloadInstalledDrivers(); }

}  // namespace

std::vector<InstalledDriver*> CurrentInstalledDrivers() {
  RegistryTree tree;
  std::vector<std::pair<std::string, std::string>> listed;  // value name, file
  if (RegistryStore().Read(&tree)) {
    for (const std::string& name : tree.ValueNames(RegistryRoot::LocalMachine, kDrivers32Key)) {
      const bool midi = strncasecmp(name.c_str(), "midi", 4) == 0;
      const bool wave = strncasecmp(name.c_str(), "wave", 4) == 0;
      const RegistryValue* v = tree.GetValue(RegistryRoot::LocalMachine, kDrivers32Key, name);
      if ((midi || wave) && v && v->type == RegistryType::String && !v->text.empty())
        listed.emplace_back(name, v->text);
    }
  }
  // "midi" before "midi1" before "midi2": the order of the folded names.
  std::sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; });
  std::lock_guard lock(driversMutex);
  std::vector<InstalledDriver*> out;
  for (const auto& [name, file] : listed) {
    InstalledDriver* found = nullptr;
    for (auto& d : loadedDrivers)
      if (d->file == file) found = d.get();
    if (!found) {
      // Loading runs the library's entry, which may itself list devices: the lock is
      // not held across it.
      driversMutex.unlock();
      std::unique_ptr<InstalledDriver> loaded = Load(file);
      driversMutex.lock();
      for (auto& d : loadedDrivers)
        if (d->file == file) found = d.get();
      if (!found && loaded) {
        found = loaded.get();
        loadedDrivers.push_back(std::move(loaded));
        if (!exitHandlerSet) exitHandlerSet = std::atexit(UnloadAtExit) == 0;
      } else if (loaded) {
        Unload(*loaded);  // another thread loaded it meanwhile
      }
    }
    if (!found) continue;
    const bool midi = strncasecmp(name.c_str(), "midi", 4) == 0;
    (midi ? found->midi : found->wave) = true;
    if (std::find(out.begin(), out.end(), found) == out.end()) out.push_back(found);
  }
  return out;
}

void UnloadInstalledDrivers() {
  std::vector<std::unique_ptr<InstalledDriver>> drivers;
  {
    std::lock_guard lock(driversMutex);
    drivers.swap(loadedDrivers);
  }
  // Freed in the reverse order of loading.
  for (auto it = drivers.rbegin(); it != drivers.rend(); ++it) Unload(**it);
}
