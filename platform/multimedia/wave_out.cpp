// The wave-out functions: the device list over the backend table, and the open device
// with its header queue and feeder thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/base.h"
#include "platform/multimedia/installed_drivers.h"
#include "platform/multimedia/multimedia.h"
#include "platform/multimedia/wave_out_backend.h"

namespace {

extern const WaveOutBackend InstalledWaveOutBackend;

// The wave devices of the installed drivers, by their own wodMessage: what they play
// and when they give buffers back is theirs, so they are opened and driven through it
// instead of through a sink.
void ListInstalled(std::vector<WaveOutEndpoint>& out) {
  for (InstalledDriver* d : CurrentInstalledDrivers()) {
    if (!d->wave || !d->wodMessage) continue;
    const uint32_t count = d->wodMessage(0, WODM_GETNUMDEVS, 0, 0, 0);
    for (uint32_t id = 0; id < count && id < 64; ++id) {
      WAVEOUTCAPSW caps{};
      if (d->wodMessage(id, WODM_GETDEVCAPS, 0, reinterpret_cast<uintptr_t>(&caps), sizeof caps) !=
          MMSYSERR_NOERROR)
        continue;
      char name[MAXPNAMELEN * 3];
      NameToUtf8(caps.szPname, MAXPNAMELEN, name, sizeof name);
      WaveOutEndpoint e;
      e.backend = &InstalledWaveOutBackend;
      e.name = name;
      e.address = d->file;
      e.driver = d;
      e.driverDevice = id;
      out.push_back(std::move(e));
    }
  }
}

MMRESULT QueryInstalled(const WaveOutEndpoint& e, const WAVEFORMATEX& format) {
  WAVEOPENDESC desc{};
  desc.lpFormat = &format;
  uintptr_t instance = 0;
  return e.driver->wodMessage(e.driverDevice, WODM_OPEN, reinterpret_cast<uintptr_t>(&instance),
                              reinterpret_cast<uintptr_t>(&desc), WAVE_FORMAT_QUERY);
}

MMRESULT OpenInstalledSink(const WaveOutEndpoint&, const WAVEFORMATEX&, std::unique_ptr<WaveSink>*) {
  return MMSYSERR_NOTSUPPORTED;  // opened by waveOutOpen itself
}

const WaveOutBackend InstalledWaveOutBackend{"installed", &ListInstalled, &QueryInstalled,
                                             &OpenInstalledSink};

// Backends in listing order. The null device comes first so that a machine (or a test)
// that asks for it never plays into a real sound card by accident.
const WaveOutBackend* const kWaveOutBackends[] = {
    &NullWaveOutBackend,
#ifdef VELMO_HAVE_ALSA
    &AlsaWaveOutBackend,
#endif
    // The installed drivers (the registry store's Drivers32 list) come last.
    &InstalledWaveOutBackend,
};

std::mutex listMutex;
std::vector<WaveOutEndpoint> deviceList;
bool deviceListMade = false;

void MakeDeviceList() {
  std::vector<WaveOutEndpoint> list;
  for (const WaveOutBackend* backend : kWaveOutBackends) backend->list(list);
  std::lock_guard lock(listMutex);
  deviceList = std::move(list);
  deviceListMade = true;
}

// The endpoint of a device number; the mapper stands for the first device.
bool FindEndpoint(uint32_t deviceId, WaveOutEndpoint* out) {
  {
    std::lock_guard lock(listMutex);
    if (deviceListMade) {
      if (deviceId == WAVE_MAPPER) deviceId = 0;
      if (deviceId >= deviceList.size()) return false;
      *out = deviceList[deviceId];
      return true;
    }
  }
  MakeDeviceList();
  return FindEndpoint(deviceId, out);
}

uint32_t AtomicFlags(const WAVEHDR* header) {
  return std::atomic_ref<uint32_t>(const_cast<WAVEHDR*>(header)->dwFlags).load(std::memory_order_acquire);
}

void SetAtomicFlags(WAVEHDR* header, uint32_t flags) {
  std::atomic_ref<uint32_t>(header->dwFlags).store(flags, std::memory_order_release);
}

}  // namespace

// ---- the open device ---------------------------------------------------------------------

struct WaveOutDevice {
  struct Written {
    WAVEHDR* header;
    uint64_t end;  // device byte count at which the header has played
  };

  WAVEFORMATEX format{};
  std::unique_ptr<WaveSink> sink;
  // A device of an installed driver: every function goes to its wodMessage.
  InstalledDriver* driver = nullptr;
  uint32_t driverDevice = 0;
  uintptr_t driverInstance = 0;
  uint32_t Forward(uint32_t message, uintptr_t param1, uintptr_t param2) const {
    return driver->wodMessage(driverDevice, message, driverInstance, param1, param2);
  }
  WaveOutProcedure callback = nullptr;
  uintptr_t instance = 0;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<WAVEHDR*> queue;  // not yet wholly given to the device
  size_t frontOffset = 0;      // bytes of queue.front() already given
  std::deque<Written> written;
  uint64_t submitted = 0;
  bool paused = false;
  bool resetPending = false;
  uint64_t resets = 0;
  bool stopping = false;
  bool closed = false;
  uint32_t volume = 0xFFFFFFFFu;
  std::vector<uint8_t> scratch;  // volume-scaled copy of the data being fed
  std::thread feeder;

  void Run();
  bool Feed();
  void Complete(std::vector<WAVEHDR*>& done, std::unique_lock<std::mutex>& lock);
  size_t SubmitScaled(const uint8_t* data, size_t bytes);
  void Notify(uint32_t message, uintptr_t param1) {
    if (callback) callback(this, message, instance, param1, 0);
  }
};

namespace {

// Never destroyed: a program may still reach a device from a thread that runs on at
// exit or from a static destructor of its own.
std::mutex& handleMutex = *new std::mutex;
auto& openDevices = *new std::map<WaveOutDevice*, std::shared_ptr<WaveOutDevice>>;

std::shared_ptr<WaveOutDevice> Lookup(HWAVEOUT handle) {
  std::lock_guard lock(handleMutex);
  auto it = openDevices.find(handle);
  return it == openDevices.end() ? nullptr : it->second;
}

// What an installed driver calls back through (DriverCallback calls a function of the
// MIDI callback's type): the device it names is ours, and its application's wave
// callback is called with the type that application defined.
void InstalledDriverWaveCallback(HMIDIOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                                 uintptr_t param2) {
  // Looked up, not taken as it is: a late call for a device already closed is dropped.
  const std::shared_ptr<WaveOutDevice> wave = Lookup(reinterpret_cast<WaveOutDevice*>(device));
  if (wave && wave->callback) wave->callback(wave.get(), message, instance, param1, param2);
}

}  // namespace

void WaveOutDevice::Complete(std::vector<WAVEHDR*>& done, std::unique_lock<std::mutex>& lock) {
  for (WAVEHDR* h : done) SetAtomicFlags(h, (AtomicFlags(h) & ~WHDR_INQUEUE) | WHDR_DONE);
  lock.unlock();
  for (WAVEHDR* h : done) Notify(WOM_DONE, reinterpret_cast<uintptr_t>(h));
  lock.lock();
  done.clear();
}

size_t WaveOutDevice::SubmitScaled(const uint8_t* data, size_t bytes) {
  if (volume == 0xFFFFFFFFu) return sink->Submit(data, bytes);
  const size_t align = format.nBlockAlign;
  bytes = std::min(bytes, scratch.size() / align * align);
  std::memcpy(scratch.data(), data, bytes);
  const uint32_t gain[2] = {volume & 0xFFFF, volume >> 16};
  const int width = format.wBitsPerSample / 8;
  const int channels = format.nChannels;
  uint8_t* p = scratch.data();
  for (size_t i = 0, n = bytes / width; i < n; ++i, p += width) {
    const uint32_t word = gain[channels == 2 ? i & 1 : 0];
    const int64_t g = word == 0xFFFF ? 0x10000 : word;
    if (width == 1) {
      p[0] = uint8_t(((int64_t(p[0]) - 128) * g >> 16) + 128);
    } else if (width == 2) {
      int16_t v;
      std::memcpy(&v, p, 2);
      v = int16_t(int64_t(v) * g >> 16);
      std::memcpy(p, &v, 2);
    } else {
      int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
      v = int32_t(int64_t(v) * g >> 16);
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
    }
  }
  return sink->Submit(scratch.data(), bytes);
}

// Gives the device what it takes of the first queued header. True when something moved.
bool WaveOutDevice::Feed() {
  WAVEHDR* h = queue.front();
  // A trailing part frame cannot be played; it is passed over.
  const size_t usable = h->dwBufferLength - h->dwBufferLength % format.nBlockAlign;
  size_t taken = 0;
  if (frontOffset < usable) {
    taken = SubmitScaled(reinterpret_cast<const uint8_t*>(h->lpData) + frontOffset, usable - frontOffset);
    frontOffset += taken;
    submitted += taken;
  }
  if (frontOffset < usable) return taken > 0;
  written.push_back({h, submitted});
  queue.pop_front();
  frontOffset = 0;
  return true;
}

void WaveOutDevice::Run() {
  SetCurrentThreadPriority(THREAD_PRIORITY_HIGHEST);
  std::unique_lock lock(mutex);
  std::vector<WAVEHDR*> done;
  while (true) {
    if (resetPending) {
      sink->Drop();
      for (const Written& w : written) done.push_back(w.header);
      done.insert(done.end(), queue.begin(), queue.end());
      written.clear();
      queue.clear();
      frontOffset = 0;
      submitted = 0;
      Complete(done, lock);
      resetPending = false;
      ++resets;
      wake.notify_all();
      continue;
    }
    if (stopping) break;
    bool moved = false;
    if (!paused && !queue.empty()) moved = Feed();
    if (!paused && queue.empty() && !written.empty()) sink->Flush();
    const uint64_t played = sink->PlayedBytes();
    while (!written.empty() && written.front().end <= played) {
      done.push_back(written.front().header);
      written.pop_front();
    }
    if (!done.empty()) {
      Complete(done, lock);
      continue;
    }
    if (moved) continue;
    // Sleep without a limit when only a write, a restart or a command can change anything.
    if (written.empty() && (queue.empty() || paused))
      wake.wait(lock);
    else
      wake.wait_for(lock, std::chrono::milliseconds(sink->PollMilliseconds()));
  }
}

// ---- PacedClock and formats ----------------------------------------------------------------

namespace {
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

PacedClock::PacedClock(uint32_t bytesPerSecond, uint32_t blockAlign)
    : bytesPerSecond_(std::max<uint32_t>(bytesPerSecond, 1)), blockAlign_(std::max<uint32_t>(blockAlign, 1)) {
  lastNs_ = NowNs();
}

void PacedClock::Advance() {
  const int64_t now = NowNs();
  if (!paused_) {
    // Time spent with nothing to play is not banked: the play time never runs ahead of
    // what was submitted.
    const uint64_t limit = uint64_t((unsigned __int128)submitted_ * 1000000000u / bytesPerSecond_);
    playedNs_ = std::min(limit, playedNs_ + uint64_t(std::max<int64_t>(now - lastNs_, 0)));
  }
  lastNs_ = now;
}

void PacedClock::Submit(size_t bytes) {
  Advance();
  submitted_ += bytes;
}

uint64_t PacedClock::PlayedBytes() {
  Advance();
  const uint64_t bytes = uint64_t((unsigned __int128)playedNs_ * bytesPerSecond_ / 1000000000u);
  return std::min(submitted_, bytes / blockAlign_ * blockAlign_);
}

void PacedClock::SetPaused(bool paused) {
  Advance();
  paused_ = paused;
}

void PacedClock::Drop() {
  Advance();
  submitted_ = 0;
  playedNs_ = 0;
}

bool IsPlainPcmFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24) return false;
  if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 768000) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// ---- the functions ---------------------------------------------------------------------------

uint32_t waveOutGetNumDevs() {
  MakeDeviceList();
  std::lock_guard lock(listMutex);
  return uint32_t(deviceList.size());
}

MMRESULT waveOutGetDevCaps(uint32_t deviceId, WAVEOUTCAPS* caps, uint32_t size) {
  if (!caps || size < sizeof(WAVEOUTCAPS)) return MMSYSERR_INVALPARAM;
  WaveOutEndpoint endpoint;
  if (!FindEndpoint(deviceId, &endpoint)) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof *caps);
  caps->vDriverVersion = 0x0100;
  const size_t n = CutToCharBoundary(endpoint.name.c_str(), endpoint.name.size(), MAXPNAMELEN - 1);
  std::memcpy(caps->szPname, endpoint.name.data(), n);
  caps->wChannels = 2;
  caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* handle, uint32_t deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t instance, uint32_t flags) {
  if (!format) return MMSYSERR_INVALPARAM;
  const uint32_t callbackType = flags & CALLBACK_TYPEMASK;
  if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  if (callbackType == CALLBACK_FUNCTION && !callback) return MMSYSERR_INVALPARAM;
  WaveOutEndpoint endpoint;
  if (!FindEndpoint(deviceId, &endpoint)) return MMSYSERR_BADDEVICEID;
  if (flags & WAVE_FORMAT_QUERY) return endpoint.backend->query(endpoint, *format);
  if (!handle) return MMSYSERR_INVALPARAM;
  *handle = nullptr;

  auto device = std::make_shared<WaveOutDevice>();
  device->format = *format;
  if (endpoint.driver) {
    device->driver = endpoint.driver;
    device->driverDevice = endpoint.driverDevice;
    WaveOutDevice* raw = device.get();
    {
      // Listed first: the driver may call back (WOM_OPEN, WOM_DONE) at once.
      std::lock_guard lock(handleMutex);
      openDevices[raw] = device;
    }
    WAVEOPENDESC desc{};
    desc.hWave = raw;
    desc.lpFormat = format;
    if (callbackType == CALLBACK_FUNCTION) raw->callback = reinterpret_cast<WaveOutProcedure>(callback);
    desc.dwCallback = callbackType == CALLBACK_FUNCTION ? reinterpret_cast<uintptr_t>(&InstalledDriverWaveCallback) : 0;
    desc.dwInstance = instance;
    desc.uMappedDeviceID = deviceId;
    const MMRESULT r = endpoint.driver->wodMessage(endpoint.driverDevice, WODM_OPEN,
                                                   reinterpret_cast<uintptr_t>(&raw->driverInstance),
                                                   reinterpret_cast<uintptr_t>(&desc), callbackType);
    if (r != MMSYSERR_NOERROR) {
      std::lock_guard lock(handleMutex);
      openDevices.erase(raw);
      return r;
    }
    *handle = raw;
    return MMSYSERR_NOERROR;
  }
  if (MMRESULT r = endpoint.backend->open(endpoint, *format, &device->sink)) return r;
  if (callbackType == CALLBACK_FUNCTION) device->callback = reinterpret_cast<WaveOutProcedure>(callback);
  device->instance = instance;
  device->scratch.resize(std::max<size_t>(format->nBlockAlign, 1) * 4096);
  device->Notify(WOM_OPEN, 0);
  WaveOutDevice* raw = device.get();
  {
    std::lock_guard lock(handleMutex);
    openDevices[raw] = device;
  }
  raw->feeder = std::thread([raw] { raw->Run(); });
  *handle = raw;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(WAVEHDR) || (!header->lpData && header->dwBufferLength))
    return MMSYSERR_INVALPARAM;
  std::lock_guard lock(device->mutex);
  SetAtomicFlags(header, AtomicFlags(header) | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(device->mutex);
  const uint32_t flags = AtomicFlags(header);
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  SetAtomicFlags(header, flags & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, uint32_t size) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->driver) return device->Forward(WODM_WRITE, reinterpret_cast<uintptr_t>(header), size);
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(device->mutex);
  if (device->closed) return MMSYSERR_INVALHANDLE;
  const uint32_t flags = AtomicFlags(header);
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  SetAtomicFlags(header, (flags & ~WHDR_DONE) | WHDR_INQUEUE);
  device->queue.push_back(header);
  device->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT handle) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->driver) return device->Forward(WODM_PAUSE, 0, 0);
  std::lock_guard lock(device->mutex);
  if (device->closed) return MMSYSERR_INVALHANDLE;
  if (!device->paused) {
    device->paused = true;
    device->sink->SetPaused(true);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->driver) return device->Forward(WODM_RESTART, 0, 0);
  std::lock_guard lock(device->mutex);
  if (device->closed) return MMSYSERR_INVALHANDLE;
  if (device->paused) {
    device->paused = false;
    device->sink->SetPaused(false);
    device->wake.notify_all();
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->driver) return device->Forward(WODM_RESET, 0, 0);
  // The completions run on the feeder; waiting for them from there would never end.
  if (std::this_thread::get_id() == device->feeder.get_id()) return MMSYSERR_HANDLEBUSY;
  std::unique_lock lock(device->mutex);
  if (device->closed) return MMSYSERR_INVALHANDLE;
  const uint64_t ticket = device->resets;
  device->resetPending = true;
  device->wake.notify_all();
  device->wake.wait(lock, [&] { return device->resets != ticket; });
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, uint32_t size) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  if (device->driver) return device->Forward(WODM_GETPOS, reinterpret_cast<uintptr_t>(time), size);
  uint64_t bytes;
  {
    std::lock_guard lock(device->mutex);
    if (device->closed) return MMSYSERR_INVALHANDLE;
    bytes = device->sink->PlayedBytes();
  }
  const WAVEFORMATEX& f = device->format;
  const uint64_t frames = bytes / f.nBlockAlign;
  switch (time->wType) {
    case TIME_MS:
      time->u.ms = uint32_t(frames * 1000 / f.nSamplesPerSec);
      break;
    case TIME_SAMPLES:
      time->u.sample = uint32_t(frames);
      break;
    default:  // an unsupported kind is answered in bytes, as the caller then sees in wType
      time->wType = TIME_BYTES;
      time->u.cb = uint32_t(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT handle, uint32_t* volume) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!volume) return MMSYSERR_INVALPARAM;
  if (device->driver) return device->Forward(WODM_GETVOLUME, reinterpret_cast<uintptr_t>(volume), 0);
  std::lock_guard lock(device->mutex);
  *volume = device->volume;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT handle, uint32_t volume) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->driver) return device->Forward(WODM_SETVOLUME, volume, 0);
  std::lock_guard lock(device->mutex);
  // A mono device follows the left word, as Windows does for devices without
  // separate volumes.
  device->volume = device->format.nChannels == 2 ? volume : (volume & 0xFFFF) * 0x10001u;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->driver) {
    // The driver calls WOM_CLOSE back itself; a driver that refuses keeps the device open.
    if (MMRESULT r = device->Forward(WODM_CLOSE, 0, 0)) return r;
    std::lock_guard lock(handleMutex);
    openDevices.erase(handle);
    return MMSYSERR_NOERROR;
  }
  if (std::this_thread::get_id() == device->feeder.get_id()) return MMSYSERR_HANDLEBUSY;
  {
    std::lock_guard lock(device->mutex);
    if (device->closed) return MMSYSERR_INVALHANDLE;
    if (!device->queue.empty() || !device->written.empty()) return WAVERR_STILLPLAYING;
    device->closed = true;
    device->stopping = true;
    device->wake.notify_all();
  }
  {
    std::lock_guard lock(handleMutex);
    openDevices.erase(handle);
  }
  device->feeder.join();
  {
    std::lock_guard lock(device->mutex);
    device->sink.reset();
  }
  device->Notify(WOM_CLOSE, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutMessage(HWAVEOUT handle, uint32_t message, uintptr_t param1, uintptr_t param2) {
  auto device = Lookup(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (device->driver) {
    // Only the messages of an open device; open, close and the rest have their functions.
    switch (message) {
      case WODM_WRITE:
      case WODM_PAUSE:
      case WODM_RESTART:
      case WODM_RESET:
      case WODM_GETPOS:
      case WODM_GETPITCH:
      case WODM_SETPITCH:
      case WODM_GETVOLUME:
      case WODM_SETVOLUME:
      case WODM_GETPLAYBACKRATE:
      case WODM_SETPLAYBACKRATE:
      case WODM_BREAKLOOP:
        return device->Forward(message, param1, param2);
      default:
        return MMSYSERR_NOTSUPPORTED;
    }
  }
  switch (message) {
    case WODM_WRITE:
      return waveOutWrite(handle, reinterpret_cast<WAVEHDR*>(param1), uint32_t(param2));
    case WODM_GETPOS:
      return waveOutGetPosition(handle, reinterpret_cast<MMTIME*>(param1), uint32_t(param2));
    case WODM_BREAKLOOP:
      return MMSYSERR_NOERROR;  // headers never loop here: there is nothing to break
    default:
      return MMSYSERR_NOTSUPPORTED;  // pitch and the rest: no device here offers them
  }
}
