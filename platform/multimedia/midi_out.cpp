// The MIDI-out functions over the devices of the installed drivers: each driver answers
// how many devices it has, and every open goes to its `modMessage` with the instance
// the driver gave at MODM_OPEN.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/registry_store.h"
#include "platform/multimedia/installed_drivers.h"

void NameToUtf8(const char16_t* in, size_t inCount, char* out, size_t outSize) {
  size_t at = 0;
  for (size_t i = 0; i < inCount && in[i]; ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < inCount && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    char bytes[4];
    size_t n;
    if (c < 0x80) {
      bytes[0] = char(c), n = 1;
    } else if (c < 0x800) {
      bytes[0] = char(0xC0 | c >> 6), bytes[1] = char(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
      bytes[0] = char(0xE0 | c >> 12), bytes[1] = char(0x80 | (c >> 6 & 0x3F)),
      bytes[2] = char(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = char(0xF0 | c >> 18), bytes[1] = char(0x80 | (c >> 12 & 0x3F));
      bytes[2] = char(0x80 | (c >> 6 & 0x3F)), bytes[3] = char(0x80 | (c & 0x3F)), n = 4;
    }
    if (at + n + 1 > outSize) break;
    std::memcpy(out + at, bytes, n);
    at += n;
  }
  out[at] = 0;
}

namespace {

struct MidiEndpoint {
  InstalledDriver* driver;
  uint32_t index;  // the device number within its driver
};

std::vector<MidiEndpoint> ListMidiDevices() {
  std::vector<MidiEndpoint> out;
  for (InstalledDriver* d : CurrentInstalledDrivers()) {
    if (!d->midi || !d->modMessage) continue;
    const uint32_t n = d->modMessage(0, MODM_GETNUMDEVS, 0, 0, 0);
    for (uint32_t i = 0; i < n && i < 256; ++i) out.push_back({d, i});
  }
  return out;
}

bool DriverCaps(const MidiEndpoint& e, MIDIOUTCAPSW* caps) {
  std::memset(caps, 0, sizeof *caps);
  return e.driver->modMessage(e.index, MODM_GETDEVCAPS, 0, reinterpret_cast<uintptr_t>(caps), sizeof *caps) ==
         MMSYSERR_NOERROR;
}

std::string PreferredDeviceName() {
  RegistryTree tree;
  if (!RegistryStore().Read(&tree)) return {};
  const RegistryValue* v = tree.GetValue(RegistryRoot::CurrentUser, kMidiMapKey, "szPname");
  return v && v->type == RegistryType::String ? v->text : std::string();
}

std::string DeviceName(const MidiEndpoint& e);
MMRESULT MapperMessage(uint32_t message, uintptr_t param1, uintptr_t param2);

// The endpoint of a device number; the mapper stands for the preferred device.
bool FindMidiEndpoint(uint32_t deviceId, MidiEndpoint* out) {
  const std::vector<MidiEndpoint> list = ListMidiDevices();
  if (list.empty()) return false;
  if (deviceId == MIDI_MAPPER) {
    *out = list[0];
    const std::string wanted = PreferredDeviceName();
    uint32_t preferred = 0;
    MapperMessage(DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<uintptr_t>(&preferred), 0);
    *out = list[preferred < list.size() ? preferred : 0];
    return true;
  }
  if (deviceId >= list.size()) return false;
  *out = list[deviceId];
  return true;
}

}  // namespace

struct MidiOutDevice {
  MidiEndpoint endpoint;
  uintptr_t instance = 0;  // the driver's, from MODM_OPEN
};

namespace {

std::mutex& handleMutex = *new std::mutex;
auto& openMidiDevices = *new std::map<MidiOutDevice*, std::unique_ptr<MidiOutDevice>>;

bool Lookup(HMIDIOUT handle, MidiOutDevice* out) {
  std::lock_guard lock(handleMutex);
  auto it = openMidiDevices.find(handle);
  if (it == openMidiDevices.end()) return false;
  *out = *it->second;
  return true;
}

MMRESULT Send(HMIDIOUT handle, uint32_t message, uintptr_t param1, uintptr_t param2) {
  MidiOutDevice d;
  if (!Lookup(handle, &d)) return MMSYSERR_INVALHANDLE;
  return d.endpoint.driver->modMessage(d.endpoint.index, message, d.instance, param1, param2);
}

uint32_t HeaderFlags(const MIDIHDR* h) {
  return std::atomic_ref<uint32_t>(const_cast<MIDIHDR*>(h)->dwFlags).load(std::memory_order_acquire);
}

void SetHeaderFlags(MIDIHDR* h, uint32_t flags) {
  std::atomic_ref<uint32_t>(h->dwFlags).store(flags, std::memory_order_release);
}

}  // namespace

uint32_t midiOutGetNumDevs() { return uint32_t(ListMidiDevices().size()); }

MMRESULT midiOutGetDevCaps(uint32_t deviceId, MIDIOUTCAPS* caps, uint32_t size) {
  if (!caps || size < sizeof(MIDIOUTCAPS)) return MMSYSERR_INVALPARAM;
  MidiEndpoint e;
  if (!FindMidiEndpoint(deviceId, &e)) return MMSYSERR_BADDEVICEID;
  MIDIOUTCAPSW w;
  if (!DriverCaps(e, &w)) return MMSYSERR_NODRIVER;
  caps->wMid = w.wMid;
  caps->wPid = w.wPid;
  caps->vDriverVersion = w.vDriverVersion;
  NameToUtf8(w.szPname, MAXPNAMELEN, caps->szPname, sizeof caps->szPname);
  caps->wTechnology = w.wTechnology;
  caps->wVoices = w.wVoices;
  caps->wNotes = w.wNotes;
  caps->wChannelMask = w.wChannelMask;
  caps->dwSupport = w.dwSupport;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* device, uint32_t deviceId, uintptr_t callback, uintptr_t instance,
                     uint32_t flags) {
  if (!device) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  const uint32_t type = flags & CALLBACK_TYPEMASK;
  if (type != CALLBACK_NULL && type != CALLBACK_FUNCTION && type != (DCB_EVENT << 16))
    return MMSYSERR_INVALFLAG;
  MidiEndpoint e;
  if (!FindMidiEndpoint(deviceId, &e)) return MMSYSERR_BADDEVICEID;
  auto d = std::make_unique<MidiOutDevice>();
  d->endpoint = e;
  MidiOutDevice* handle = d.get();
  MIDIOPENDESC desc{reinterpret_cast<HDRVR>(handle), callback, instance, 0};
  {
    // Entered before the driver answers: its MOM_OPEN callback may already use the handle.
    std::lock_guard lock(handleMutex);
    openMidiDevices.emplace(handle, std::move(d));
  }
  uintptr_t driverInstance = 0;
  const MMRESULT r = e.driver->modMessage(e.index, MODM_OPEN, reinterpret_cast<uintptr_t>(&driverInstance),
                                          reinterpret_cast<uintptr_t>(&desc), flags);
  std::lock_guard lock(handleMutex);
  if (r != MMSYSERR_NOERROR) {
    openMidiDevices.erase(handle);
    return r;
  }
  handle->instance = driverInstance;
  *device = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT device) {
  const MMRESULT r = Send(device, MODM_CLOSE, 0, 0);
  if (r == MMSYSERR_NOERROR) {
    std::lock_guard lock(handleMutex);
    openMidiDevices.erase(device);
  }
  return r;
}

MMRESULT midiOutShortMsg(HMIDIOUT device, uint32_t message) { return Send(device, MODM_DATA, message, 0); }

MMRESULT midiOutPrepareHeader(HMIDIOUT device, MIDIHDR* header, uint32_t size) {
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  const MMRESULT r = Send(device, MODM_PREPARE, reinterpret_cast<uintptr_t>(header), size);
  // A driver that leaves preparing to the system gets it done here.
  if (r == MMSYSERR_NOTSUPPORTED) SetHeaderFlags(header, (HeaderFlags(header) & ~MHDR_DONE) | MHDR_PREPARED);
  return r == MMSYSERR_NOTSUPPORTED ? MMSYSERR_NOERROR : r;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT device, MIDIHDR* header, uint32_t size) {
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  if (HeaderFlags(header) & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  const MMRESULT r = Send(device, MODM_UNPREPARE, reinterpret_cast<uintptr_t>(header), size);
  if (r == MMSYSERR_NOTSUPPORTED) SetHeaderFlags(header, HeaderFlags(header) & ~MHDR_PREPARED);
  return r == MMSYSERR_NOTSUPPORTED ? MMSYSERR_NOERROR : r;
}

MMRESULT midiOutLongMsg(HMIDIOUT device, MIDIHDR* header, uint32_t size) {
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  if (!(HeaderFlags(header) & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  return Send(device, MODM_LONGDATA, reinterpret_cast<uintptr_t>(header), size);
}

MMRESULT midiOutReset(HMIDIOUT device) { return Send(device, MODM_RESET, 0, 0); }

MMRESULT midiOutGetVolume(HMIDIOUT device, uint32_t* volume) {
  if (!volume) return MMSYSERR_INVALPARAM;
  return Send(device, MODM_GETVOLUME, reinterpret_cast<uintptr_t>(volume), 0);
}

MMRESULT midiOutSetVolume(HMIDIOUT device, uint32_t volume) {
  return Send(device, MODM_SETVOLUME, volume, 0);
}

namespace {

std::string DeviceName(const MidiEndpoint& e) {
  MIDIOUTCAPSW w;
  MIDIOUTCAPS caps;
  if (!DriverCaps(e, &w)) return {};
  NameToUtf8(w.szPname, MAXPNAMELEN, caps.szPname, sizeof caps.szPname);
  return caps.szPname;
}

MMRESULT MapperMessage(uint32_t message, uintptr_t param1, uintptr_t param2) {
  const std::vector<MidiEndpoint> list = ListMidiDevices();
  if (message == DRVM_MAPPER_PREFERRED_GET) {
    auto* id = reinterpret_cast<uint32_t*>(param1);
    if (!id) return MMSYSERR_INVALPARAM;
    if (auto* flags = reinterpret_cast<uint32_t*>(param2)) *flags = 0;
    if (list.empty()) return MMSYSERR_NODRIVER;
    // The device the mapper opens: the one kept by name, else the first.
    const std::string wanted = PreferredDeviceName();
    *id = 0;
    for (uint32_t i = 0; i < list.size() && !wanted.empty(); ++i)
      if (DeviceName(list[i]) == wanted) {
        *id = i;
        break;
      }
    return MMSYSERR_NOERROR;
  }
  if (message == DRVM_MAPPER_PREFERRED_SET) {
    if (param1 >= list.size()) return MMSYSERR_BADDEVICEID;
    const std::string name = DeviceName(list[param1]);
    if (name.empty()) return MMSYSERR_NODRIVER;
    const bool written = RegistryStore().Update([&](RegistryTree& t) {
      t.SetValue(RegistryRoot::CurrentUser, kMidiMapKey, "szPname", RegistryValue::String(name));
      return true;
    });
    return written ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
  }
  return MMSYSERR_NOTSUPPORTED;
}

}  // namespace

MMRESULT midiOutMessage(HMIDIOUT device, uint32_t message, uintptr_t param1, uintptr_t param2) {
  if (device == reinterpret_cast<HMIDIOUT>(uintptr_t(MIDI_MAPPER)))
    return MapperMessage(message, param1, param2);
  return Send(device, message, param1, param2);
}
