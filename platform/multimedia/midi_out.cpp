// The MIDI-out functions over two kinds of device: those of the installed drivers (each
// driver answers how many devices it has, and every open goes to its `modMessage` with the
// instance the driver gave at MODM_OPEN), then the ports of the MIDI router, which this
// file drives itself as a driver would: headers, callbacks and reset are done here and
// only the bytes go to the port.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/registry_store.h"
#include "platform/multimedia/installed_drivers.h"
#include "platform/multimedia/midi_port_backend.h"
#ifdef VELMO_HAVE_ALSA
#include "platform/multimedia/alsa/alsa_midi_out.h"
#endif

// Decodes one UTF-16 character per round and appends it as UTF-8, ending at inCount or at the
// first zero unit. A surrogate without its partner becomes U+FFFD. The NUL is written whatever
// happens, so outSize must be at least 1.
void NameToUtf8(const char16_t* in, size_t inCount, char* out, size_t outSize) {
  size_t at = 0;
  for (size_t i = 0; i < inCount && in[i]; ++i) {
    uint32_t c = in[i];
    // The next unit is looked at only when it lies within inCount, and is consumed by the ++i only
    // when it completes the pair. D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < inCount && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    char bytes[4];
    size_t n;
    if (c < 0x80) {
      bytes[0] = char(c), n = 1;
    } else if (c < 0x800) {
      // The shift binds tighter than the |, so 0xE9 becomes 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
      bytes[0] = char(0xC0 | c >> 6), bytes[1] = char(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
      bytes[0] = char(0xE0 | c >> 12), bytes[1] = char(0x80 | (c >> 6 & 0x3F)),
      bytes[2] = char(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = char(0xF0 | c >> 18), bytes[1] = char(0x80 | (c >> 12 & 0x3F));
      bytes[2] = char(0x80 | (c >> 6 & 0x3F)), bytes[3] = char(0x80 | (c & 0x3F)), n = 4;
    }
    // The 1 keeps room for the NUL. With outSize 32 and 30 bytes written, a two-byte character
    // would need 33, so the name ends before it; nothing after it is tried, even if shorter.
    if (at + n + 1 > outSize) break;
    std::memcpy(out + at, bytes, n);
    at += n;
  }
  out[at] = 0;
}

std::string MidiPortDeviceName(std::string_view portName) {
  // portName[n] is the first byte left out. If it is a continuation byte, the cut would split a
  // character, so n steps back to the lead byte and the whole character goes: a cut between C3 and
  // A9 drops both.
  size_t n = std::min<size_t>(portName.size(), MAXPNAMELEN - 1);
  if (n < portName.size())
    while (n > 0 && (uint8_t(portName[n]) & 0xC0) == 0x80) --n;  // not inside a character
  return std::string(portName.substr(0, n));
}

namespace {

#ifdef VELMO_HAVE_ALSA
// Atomic because UseMidiPortBackend may swap it while other threads list or open. A reader loads
// it once and works with that pointer, so one call never mixes two backends.
std::atomic<const MidiPortBackend*> portBackend{&AlsaMidiPortBackend};
#else
std::atomic<const MidiPortBackend*> portBackend{nullptr};
#endif

// One device as listed. A null driver is the test used throughout to tell a router port from a
// driver's device; index means something only with a driver, port only without one.
struct MidiEndpoint {
  InstalledDriver* driver;  // null for a router port
  uint32_t index;           // the device number within its driver
  MidiPort port;
};

// A device number is a position in this list, which is built afresh on each call. A number can
// therefore mean another device once drivers or ports have come or gone.
std::vector<MidiEndpoint> ListMidiDevices() {
  std::vector<MidiEndpoint> out;
  for (InstalledDriver* d : CurrentInstalledDrivers()) {
    if (!d->midi || !d->modMessage) continue;
    // The count comes back as the function's own result, not through a parameter. At most 256
    // devices are taken from one driver, however large its answer.
    const uint32_t n = d->modMessage(0, MODM_GETNUMDEVS, 0, 0, 0);
    for (uint32_t i = 0; i < n && i < 256; ++i) out.push_back({d, i, {}});
  }
  if (const MidiPortBackend* backend = portBackend.load())
    for (MidiPort& p : backend->list()) out.push_back({nullptr, 0, std::move(p)});
  return out;
}

// The capabilities as applications read them, the name in UTF-8.
bool EndpointCaps(const MidiEndpoint& e, MIDIOUTCAPS* caps) {
  // Clearing first leaves the fields a router port does not fill at zero, and the name empty if
  // the driver refuses below.
  std::memset(caps, 0, sizeof *caps);
  if (!e.driver) {
    const std::string name = MidiPortDeviceName(e.port.name);
    // MidiPortDeviceName has already cut the name to MAXPNAMELEN - 1 bytes, so size() + 1 copies
    // it together with its NUL.
    std::memcpy(caps->szPname, name.c_str(), name.size() + 1);
    caps->wTechnology = MOD_MIDIPORT;
    caps->wChannelMask = 0xFFFF;
    return true;
  }
  // Drivers fill the UTF-16 form of the structure. It goes into a local first, and only a
  // successful answer is carried over field by field.
  MIDIOUTCAPSW w;
  std::memset(&w, 0, sizeof w);
  if (e.driver->modMessage(e.index, MODM_GETDEVCAPS, 0, reinterpret_cast<uintptr_t>(&w), sizeof w) !=
      MMSYSERR_NOERROR)
    return false;
  caps->wMid = w.wMid;
  caps->wPid = w.wPid;
  caps->vDriverVersion = w.vDriverVersion;
  NameToUtf8(w.szPname, MAXPNAMELEN, caps->szPname, sizeof caps->szPname);
  caps->wTechnology = w.wTechnology;
  caps->wVoices = w.wVoices;
  caps->wNotes = w.wNotes;
  caps->wChannelMask = w.wChannelMask;
  caps->dwSupport = w.dwSupport;
  return true;
}

// Empty when the store cannot be read, or the value is missing or not a string; MapperMessage
// takes an empty name as no preference.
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
  // Past this check list[0] exists, which the mapper branch relies on for its fallback.
  if (list.empty()) return false;
  if (deviceId == MIDI_MAPPER) {
    uint32_t preferred = 0;
    // MapperMessage builds a list of its own, so its answer may lie beyond this one if devices
    // vanished in between; the first device is used then. If it fails, preferred keeps its 0.
    MapperMessage(DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<uintptr_t>(&preferred), 0);
    *out = list[preferred < list.size() ? preferred : 0];
    return true;
  }
  if (deviceId >= list.size()) return false;
  *out = list[deviceId];
  return true;
}

}  // namespace

// An open device. Its address is the handle the application holds, so the object must stay at one
// place from open to close. For a driver's device the callback fields stay empty: the driver gets
// the callback at MODM_OPEN and calls it itself.
struct MidiOutDevice {
  MidiEndpoint endpoint;
  uintptr_t instance = 0;  // the driver's, from MODM_OPEN
  // A router port's: where it goes and whom to tell (the application's callback).
  std::shared_ptr<MidiPortOutput> output;
  uintptr_t callback = 0;
  uintptr_t callbackInstance = 0;
  uint32_t flags = 0;
};

namespace {

// Guards openMidiDevices and the objects in it. It is not recursive, so it must not be held while
// a driver or a callback runs, since either may come back into these functions.
std::mutex& handleMutex = *new std::mutex;
auto& openMidiDevices = *new std::map<MidiOutDevice*, std::unique_ptr<MidiOutDevice>>;

// The handle is only compared with the map's keys, so an unknown or closed one is refused without
// being dereferenced. The copy lets the caller work without the lock, and its shared output keeps
// a router port open until the call is over, even if another thread closes the handle meanwhile.
bool Lookup(HMIDIOUT handle, MidiOutDevice* out) {
  std::lock_guard lock(handleMutex);
  auto it = openMidiDevices.find(handle);
  if (it == openMidiDevices.end()) return false;
  *out = *it->second;
  return true;
}

// Applications may poll dwFlags from another thread while a message is being sent. This acquire
// load pairs with the release store in SetHeaderFlags, so whoever sees MHDR_DONE also sees what
// was written before it.
uint32_t HeaderFlags(const MIDIHDR* h) {
  return std::atomic_ref<uint32_t>(const_cast<MIDIHDR*>(h)->dwFlags).load(std::memory_order_acquire);
}

void SetHeaderFlags(MIDIHDR* h, uint32_t flags) {
  std::atomic_ref<uint32_t>(h->dwFlags).store(flags, std::memory_order_release);
}

// DriverCallback picks function or event from the upper half of d.flags. With CALLBACK_NULL it
// does nothing and returns false, which is ignored here.
void TellApplication(HMIDIOUT handle, const MidiOutDevice& d, uint32_t message, uintptr_t param1) {
  DriverCallback(d.callback, d.flags, reinterpret_cast<HDRVR>(handle), message, d.callbackInstance, param1,
                 0);
}

// A driver message to a router port. A long message is sent whole before the call returns,
// so its header comes back done at once; preparing is left to the system.
MMRESULT PortMessage(HMIDIOUT handle, const MidiOutDevice& d, uint32_t message, uintptr_t param1,
                     uintptr_t param2) {
  switch (message) {
    case MODM_DATA:
      return d.output->Short(uint32_t(param1));
    case MODM_LONGDATA: {
      auto* header = reinterpret_cast<MIDIHDR*>(param1);
      if (!header || param2 < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
      // Checked here as well as in midiOutLongMsg, because midiOutMessage can deliver
      // MODM_LONGDATA without passing through that function.
      if (!(HeaderFlags(header) & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
      if (header->dwBufferLength && !header->lpData) return MMSYSERR_INVALPARAM;
      // While the bytes go out the header counts as queued, so midiOutUnprepareHeader on another
      // thread answers MIDIERR_STILLPLAYING.
      SetHeaderFlags(header, (HeaderFlags(header) & ~MHDR_DONE) | MHDR_INQUEUE);
      const MMRESULT r =
          d.output->Long(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength);
      // Back in the application's hands either way; the callback tells of a sent message.
      SetHeaderFlags(header, (HeaderFlags(header) & ~MHDR_INQUEUE) | MHDR_DONE);
      // The flags are already settled at this point, so the callback may unprepare the header or
      // send it again.
      if (r == MMSYSERR_NOERROR) TellApplication(handle, d, MOM_DONE, param1);
      return r;
    }
    // Each message has the controller in its second byte and a value of 0 in its third: controller
    // 123 on channel 2 is 0xB2 | 0x7B00 = 0x7BB2. The first failure ends the loop and is returned.
    case MODM_RESET:
      // What a reset means on a port: every note off and every controller back, on all
      // channels (a port holds no queued headers to return).
      for (uint32_t channel = 0; channel < 16; ++channel)
        for (uint32_t controller : {123u, 121u})
          if (const MMRESULT r = d.output->Short(0xB0 | channel | controller << 8); r != MMSYSERR_NOERROR)
            return r;
      return MMSYSERR_NOERROR;
    // Only the callback happens here. The port is let go when midiOutClose erases the entry and
    // the last copy of the output is gone.
    case MODM_CLOSE:
      TellApplication(handle, d, MOM_CLOSE, 0);
      return MMSYSERR_NOERROR;
    // Preparing and unpreparing end up here, and midiOutPrepareHeader and midiOutUnprepareHeader
    // take this answer as the request to do it themselves. Volume requests get the same answer.
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

// The way of every message to an open handle. A driver gets its own device index and the instance
// it gave at MODM_OPEN, never the application's handle.
MMRESULT Send(HMIDIOUT handle, uint32_t message, uintptr_t param1, uintptr_t param2) {
  MidiOutDevice d;
  if (!Lookup(handle, &d)) return MMSYSERR_INVALHANDLE;
  if (!d.endpoint.driver) return PortMessage(handle, d, message, param1, param2);
  return d.endpoint.driver->modMessage(d.endpoint.index, message, d.instance, param1, param2);
}

}  // namespace

uint32_t midiOutGetNumDevs() { return uint32_t(ListMidiDevices().size()); }

// A size below the whole structure is refused, not filled in part. MIDI_MAPPER is accepted and
// gives the capabilities of the preferred device.
MMRESULT midiOutGetDevCaps(uint32_t deviceId, MIDIOUTCAPS* caps, uint32_t size) {
  if (!caps || size < sizeof(MIDIOUTCAPS)) return MMSYSERR_INVALPARAM;
  MidiEndpoint e;
  if (!FindMidiEndpoint(deviceId, &e)) return MMSYSERR_BADDEVICEID;
  return EndpointCaps(e, caps) ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

namespace {

MMRESULT OpenPort(HMIDIOUT* device, const MidiEndpoint& e, uintptr_t callback, uintptr_t instance,
                  uint32_t flags) {
  const MidiPortBackend* backend = portBackend.load();
  std::unique_ptr<MidiPortOutput> output;
  const MMRESULT r = backend ? backend->open(e.port, &output) : MMSYSERR_NODRIVER;
  if (r != MMSYSERR_NOERROR) return r;
  auto d = std::make_unique<MidiOutDevice>();
  d->endpoint = e;
  d->output = std::move(output);
  d->callback = callback;
  d->callbackInstance = instance;
  d->flags = flags;
  // Taken before the move into the map; the object itself does not move, so the pointer stays
  // good.
  MidiOutDevice* handle = d.get();
  {
    std::lock_guard lock(handleMutex);
    openMidiDevices.emplace(handle, std::move(d));
  }
  *device = handle;
  // Told after the lock is released and *device is set, so the callback can already use the
  // handle.
  TellApplication(handle, *handle, MOM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT midiOutOpen(HMIDIOUT* device, uint32_t deviceId, uintptr_t callback, uintptr_t instance,
                     uint32_t flags) {
  if (!device) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  // Only the types DriverCallback can serve are let through; any other is refused before a device
  // is looked up.
  const uint32_t type = flags & CALLBACK_TYPEMASK;
  if (type != CALLBACK_NULL && type != CALLBACK_FUNCTION && type != (DCB_EVENT << 16))
    return MMSYSERR_INVALFLAG;
  MidiEndpoint e;
  if (!FindMidiEndpoint(deviceId, &e)) return MMSYSERR_BADDEVICEID;
  if (!e.driver) return OpenPort(device, e, callback, instance, flags);
  auto d = std::make_unique<MidiOutDevice>();
  d->endpoint = e;
  MidiOutDevice* handle = d.get();
  // The descriptor lives on this stack frame, so it is good only during the MODM_OPEN call. It
  // carries the handle, the callback and its instance value to the driver.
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
  // Written under the lock because Lookup copies the whole object under it.
  handle->instance = driverInstance;
  *device = handle;
  return MMSYSERR_NOERROR;
}

// The entry goes only when the close was accepted. If a driver refuses, the handle stays valid and
// the close can be tried again.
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
  // Router ports always answer MMSYSERR_NOTSUPPORTED here, so their headers are prepared by the
  // line below.
  const MMRESULT r = Send(device, MODM_PREPARE, reinterpret_cast<uintptr_t>(header), size);
  // A driver that leaves preparing to the system gets it done here.
  if (r == MMSYSERR_NOTSUPPORTED) SetHeaderFlags(header, (HeaderFlags(header) & ~MHDR_DONE) | MHDR_PREPARED);
  return r == MMSYSERR_NOTSUPPORTED ? MMSYSERR_NOERROR : r;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT device, MIDIHDR* header, uint32_t size) {
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  // Tested before the driver is asked, so a header still in a queue never loses its prepared mark.
  if (HeaderFlags(header) & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  const MMRESULT r = Send(device, MODM_UNPREPARE, reinterpret_cast<uintptr_t>(header), size);
  if (r == MMSYSERR_NOTSUPPORTED) SetHeaderFlags(header, HeaderFlags(header) & ~MHDR_PREPARED);
  return r == MMSYSERR_NOTSUPPORTED ? MMSYSERR_NOERROR : r;
}

MMRESULT midiOutLongMsg(HMIDIOUT device, MIDIHDR* header, uint32_t size) {
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  if (!(HeaderFlags(header) & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  // The driver gets the header's address, so header and data must stay in place until MHDR_DONE is
  // set, which may be after this returns.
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

// The name in the cut UTF-8 form applications see, empty if the driver refuses its capabilities.
// The preferred device is stored and compared in this same form.
std::string DeviceName(const MidiEndpoint& e) {
  MIDIOUTCAPS caps;
  return EndpointCaps(e, &caps) ? caps.szPname : std::string();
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
    // An empty name skips the loop and a name no device has leaves *id at 0. Of several devices
    // with the same name the first wins.
    for (uint32_t i = 0; i < list.size() && !wanted.empty(); ++i)
      if (DeviceName(list[i]) == wanted) {
        *id = i;
        break;
      }
    return MMSYSERR_NOERROR;
  }
  if (message == DRVM_MAPPER_PREFERRED_SET) {
    if (param1 >= list.size()) return MMSYSERR_BADDEVICEID;
    // The preference is kept by name because numbers shift as devices come and go. An empty name
    // is refused, since it would read back as no preference.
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

// Handles already open are not affected: they send through the output they hold, not through the
// backend.
const MidiPortBackend* UseMidiPortBackend(const MidiPortBackend* backend) {
  return portBackend.exchange(backend);
}

// MIDI_MAPPER is a number in the place of a handle, so it is compared before Lookup would refuse
// it as unknown.
MMRESULT midiOutMessage(HMIDIOUT device, uint32_t message, uintptr_t param1, uintptr_t param2) {
  if (device == reinterpret_cast<HMIDIOUT>(uintptr_t(MIDI_MAPPER)))
    return MapperMessage(message, param1, param2);
  return Send(device, message, param1, param2);
}
