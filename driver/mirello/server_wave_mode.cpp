#include "driver/mirello/server_wave_mode.h"

#include <algorithm>
#include <cstring>

#include "driver/mirello/wave_server.h"
#include "engine/play/realtime.h"
#include "platform/base/base.h"
#include "platform/multimedia/multimedia.h"

CServerWaveMode ServerWaveMode;

namespace {

constexpr const char* kOwnWaveOut = "Sonvel WAVE Out";

uint32_t FragmentMs(int fragmentsPerSecond) { return 1000 / uint32_t(std::max(fragmentsPerSecond, 1)); }

}  // namespace

int CServerWaveMode::Open(const PlayParams* params) {
  params_ = *params;
  if (CWin95Mode::Open(params) < 0) return -1;
  // Sized here, off the render path: the mix of one fragment with the streams added.
  fragment_.assign(size_t(fragmentFrames) << channelShift, 0);
  ServerOutputFormat format;
  format.channels = 1u << channelShift;
  format.bitsPerSample = 8u * uint32_t(WidthCode() + 1);
  format.blockAlign = format.channels * uint32_t(WidthCode() + 1);
  format.samplesPerSec = uint32_t(rate);
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  // Buffers already queued are rescaled from the format they were set up against.
  SetServerOutputFormat(format, uint32_t(fragmentFrames), uint32_t(std::max(fragmentsPerSecond, 1)));
  uint32_t next = generation_.load() + 1;
  if (next == 0) next = 1;
  generation_.store(next);
  PublishOutputPlayed(next, 0);
  return 0;
}

void CServerWaveMode::Close() {
  CWin95Mode::Close();
  PublishOutputPlayed(0, 0);
}

void CServerWaveMode::FragmentPlayed() { PublishOutputPlayed(generation_.load(), uint32_t(fragmentsDone.load())); }

void CServerWaveMode::Reset() {
  if (HWAVEOUT d = device) waveOutReset(d);
}

void CServerWaveMode::Write(const int32_t* mix, int frames) {
  if (frames < 0) return;
  do {
    if (!fragmentsReady) {
      // No device any more: try the configured one again once a fragment period.
      Sleep(FragmentMs(fragmentsPerSecond));
      ReplaceLostDevice();
      if (!fragmentsReady) return;
    }
    const int n = std::min(frames, fragmentFrames);
    const size_t values = size_t(n) << channelShift;
    std::memcpy(fragment_.data(), mix, values * sizeof(int32_t));
    std::fill(fragment_.begin() + ptrdiff_t(values), fragment_.end(), 0);
    if (ClientStreamsExist()) {
      // Where the streams' bytes go: this fragment's number since the device's open.
      const OutputFragment place{generation_.load(), uint32_t(fragmentsWritten.load()), uint32_t(rate),
                                 uint32_t(fragmentFrames)};
      MixClientStreams(fragment_.data(), &place);
    }
    const MMRESULT result = WriteFragment(fragment_.data(), fragmentFrames);
    if (result != MMSYSERR_NOERROR) {
      Sleep(FragmentMs(fragmentsPerSecond));
      if (result == MMSYSERR_NODRIVER) {
        Reset();
        Close();
      }
      if (!device.load()) ReplaceLostDevice();
    }
    mix += values;
    frames -= n;
  } while (frames > 0);
  SleepWhileIdle();
}

void CServerWaveMode::ReplaceLostDevice() {
  if (fragmentsReady) return;
  char name[sizeof configuredName];
  std::memcpy(name, configuredName, sizeof name);
  name[sizeof name - 1] = 0;
  deviceId = FindOutputDevice(name, sizeof name);
  const PlayParams params = params_;
  Open(&params);
}

void CServerWaveMode::SleepWhileIdle() {
  // Nobody connected, no voice and no effect sounding: no fragment of silence is made
  // until a client opens a port or a stream (which sets the event). The wait is bounded
  // so that the conditions are looked at again now and then.
  SynthState& state = Engine.State;
  bool slept = false;
  while (idleCount && idleCount->load() > 0 && !ClientStreamsExist() &&
         reinterpret_cast<uintptr_t>(state.HighestVoice) < reinterpret_cast<uintptr_t>(state.FirstVoice()) &&
         Engine.Params.ActiveSlots == 0 && Engine.PlayerEvent) {
    slept = true;
    if (Engine.PlayerEvent->Wait(1000) == WAIT_OBJECT_0) break;
  }
  // The render clock stood still meanwhile: it is read again, or every event to come
  // would play as late as the sleep was long.
  if (slept) RealtimeEvents.resync = 1;
}

uint32_t FindOutputDevice(char* name, size_t nameSize) {
  const uint32_t n = waveOutGetNumDevs();
  uint32_t other = n;
  for (uint32_t id = 0; id < n; ++id) {
    WAVEOUTCAPS caps;
    if (waveOutGetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    caps.szPname[sizeof caps.szPname - 1] = 0;
    if (std::strcmp(caps.szPname, kOwnWaveOut) == 0) continue;
    if (name && std::strcmp(caps.szPname, name) == 0) return id;
    if (other == n) other = id;
  }
  if (other != n && name && nameSize) {
    WAVEOUTCAPS caps;
    waveOutGetDevCaps(other, &caps, sizeof caps);
    caps.szPname[sizeof caps.szPname - 1] = 0;
    const size_t length = std::min(std::strlen(caps.szPname), nameSize - 1);
    std::memcpy(name, caps.szPname, length);
    name[length] = 0;
  }
  return other;
}

int MeasureBufferSize(MeasureBufferRequest* request) {
  // A mode of its own: the server's output, its clients' streams and its fragments are
  // not touched, so a measurement on a device the output does not hold leaves everyone
  // playing.
  CWin95Mode probe;
  probe.deviceId = request->deviceId;
  PlayParams params = Engine.Params;
  params.PlayRate = int(std::clamp<uint32_t>(request->sampleRate, 4000, 192000));
  const int stereo = request->stereo ? 1 : 0;
  params.Encoding = stereo | int(std::min<uint32_t>(request->widthCode, 2)) << 1;
  params.ChannelShift = stereo;

  uint32_t d = 10, n = 2, total = 20;
  bool firstTrial = true;
  std::vector<int32_t> silence;
  while (total <= 1600) {
    uint32_t spare = n;
    params.FragmentNumber = int(n);
    params.FragmentsPerSecond = int(1000 / d);
    params.FragmentSamples = params.PlayRate / int(1000 / d);
    if (probe.Open(&params) < 0) return firstTrial ? kMeasureDeviceBusy : 0;
    firstTrial = false;
    silence.assign(size_t(params.FragmentSamples) << stereo, 0);
    const uint32_t start = timeGetTime();
    for (uint32_t i = 0; i < n; ++i) probe.Write(silence.data(), params.FragmentSamples);
    uint32_t written = n * d, elapsed = 0;
    bool onTime = true;
    for (uint32_t i = 0; i < 5000 / d; ++i) {
      probe.Write(silence.data(), params.FragmentSamples);
      written += d;
      elapsed = timeGetTime() - start;
      if (written < elapsed) {
        onTime = false;
        break;
      }
      spare = std::min(spare, (written - elapsed) / d);
    }
    probe.Close();
    if (onTime) {
      request->fragmentCount = n;
      request->fragmentMs = d;
      request->smallestSpare = spare;
      return 1;
    }
    const uint32_t k = (elapsed - written) / d + 1;
    n += k;
    total += k * d;
    while (n > 16) {
      d += 10;
      n = (total + d - 1) / d;
      total = n * d;
    }
  }
  return 0;
}
