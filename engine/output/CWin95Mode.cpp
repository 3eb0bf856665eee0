#include "engine/output/CWin95Mode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/dsp/pcm_convert.h"

VELMO_ENGINE_BEGIN

CWin95Mode Win95Mode;

namespace {

uint32_t HeaderFlags(const WAVEHDR* h) {
  return std::atomic_ref<uint32_t>(const_cast<WAVEHDR*>(h)->dwFlags).load(std::memory_order_acquire);
}

// The 16-bit value of one sample as the meters show it.
int MeterSample(const uint8_t* s, int widthCode) {
  switch (widthCode) {
    case 0:
      return (int(s[0]) - 128) << 8;
    case 1:
      return int16_t(uint16_t(s[0] | s[1] << 8));
    default:  // the upper two bytes of the three
      return int16_t(uint16_t(s[1] | s[2] << 8));
  }
}

}  // namespace

CWin95Mode::CWin95Mode() : CPlayMode("オーディオデバイス", nullptr) {}

int CWin95Mode::Open(const PlayParams* params) {
  rate = params->PlayRate;
  encoding = params->Encoding;
  channelShift = params->ChannelShift;
  fragmentCount = params->FragmentNumber;
  fragmentFrames = params->FragmentSamples;
  fragmentsPerSecond = params->FragmentsPerSecond;
  pollInterval = fragmentsPerSecond > 0 ? std::max(1, 500 / fragmentsPerSecond) : 50;
  if (fragmentCount < 1 || fragmentFrames < 1 || channelShift < 0 || channelShift > 1) {
    Close();
    return -1;
  }
  freeFragments = std::make_unique<CountingSemaphore>(fragmentCount, fragmentCount);
  if (OpenDevice() < 0) {
    Close();
    return -1;
  }
  return 0;
}

int CWin95Mode::OpenDevice() {
  if (waveOutGetNumDevs() == 0) {
    Engine.Message(2, "オーディオデバイスがありません");
    return -1;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = uint16_t(1 << channelShift);
  format.nSamplesPerSec = uint32_t(rate);
  format.wBitsPerSample = uint16_t(8 * (WidthCode() + 1));
  format.nBlockAlign = uint16_t(format.nChannels * (WidthCode() + 1));
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  if (waveOutOpen(nullptr, deviceId, &format, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR) {
    Engine.Message(2, "オーディオデータ形式が違います");
    return -1;
  }
  HWAVEOUT handle = nullptr;
  if (waveOutOpen(&handle, deviceId, &format, reinterpret_cast<uintptr_t>(&CWin95Mode::WaveOutProc),
                  reinterpret_cast<uintptr_t>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    Engine.Message(2, "オーディオデバイスをオープンできません");
    return -1;
  }
  device = handle;
  return AllocFragments();
}

int CWin95Mode::AllocFragments() {
  table = static_cast<WAVEHDR**>(MemCalloc(size_t(fragmentCount), sizeof(WAVEHDR*)));
  if (!table) return -1;
  valuesPerFragment = fragmentFrames << channelShift;
  const uint64_t bytes = uint64_t(valuesPerFragment) * uint64_t(WidthCode() + 1);
  if (bytes > 0x7FFFFFFF) return -1;
  for (int i = 0; i < fragmentCount; ++i) {
    auto* h = static_cast<WAVEHDR*>(MemCalloc(1, sizeof(WAVEHDR)));
    if (!h) return -1;
    table[i] = h;
    h->lpData = static_cast<char*>(MemCalloc(size_t(bytes), 1));
    if (!h->lpData) return -1;
    h->dwBufferLength = uint32_t(bytes);
    if (waveOutPrepareHeader(device, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return -1;
  }
  writeIndex = 0;
  fragmentsWritten = 0;
  fragmentsDone = 0;
  fragmentsReady = true;
  busy.store(0, std::memory_order_release);
  return 0;
}

void CWin95Mode::WaveOutProc(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
  if (message != WOM_DONE) return;
  auto* self = reinterpret_cast<CWin95Mode*>(instance);
  self->fragmentsDone.fetch_add(1);
  self->FragmentPlayed();
  self->freeFragments->Release();
}

void CWin95Mode::TakeBusy() {
  int expected = 0;
  while (!busy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    expected = 0;
    Sleep(0);
  }
}

void CWin95Mode::Write(const int32_t* mix, int frames) {
  if (!fragmentsReady || frames < 0) return;
  // A block longer than a fragment goes out in as many fragments as it needs; a
  // fragment's buffer is never written past its end.
  do {
    const int n = std::min(frames, fragmentFrames);
    WriteFragment(mix, n);
    mix += size_t(n) << channelShift;
    frames -= n;
  } while (frames > 0);
}

MMRESULT CWin95Mode::WriteFragment(const int32_t* mix, int frames) {
  freeFragments->Acquire();
  WAVEHDR* h = table[writeIndex];
  fragmentsWritten.fetch_add(1);
  writeIndex = (writeIndex + 1) % fragmentCount;

  // The meters read the playing fragment from another thread; the flag keeps them off
  // the one being filled.
  TakeBusy();
  auto* data = reinterpret_cast<uint8_t*>(h->lpData);
  const int width = WidthCode();
  int values = valuesPerFragment;
  if (frames < fragmentFrames) {
    // A short block is padded with silence: the header keeps its full length.
    values = frames << channelShift;
    const size_t used = size_t(values) * size_t(width + 1);
    std::memset(data + used, width == 0 ? 0x80 : 0, h->dwBufferLength - used);
  }
  switch (width) {
    case 0:
      MixToPcm8(data, mix, values);
      break;
    case 1:
      MixToPcm16(reinterpret_cast<int16_t*>(data), mix, values);
      break;
    default:
      MixToPcm24(data, mix, values);
      break;
  }
  busy.store(0, std::memory_order_release);

  // The fragment comes back free from an earlier round with its done flag set; clear it
  // so that after a failed write the flag tells whether the device took the header.
  std::atomic_ref<uint32_t>(h->dwFlags).fetch_and(~WHDR_DONE);
  const MMRESULT result = waveOutWrite(device, h, sizeof(WAVEHDR));
  if (result != MMSYSERR_NOERROR) {
    Engine.Message(2, "オーディオヘッダを書き込むことが出来ません");
    if (!(HeaderFlags(h) & (WHDR_DONE | WHDR_INQUEUE))) {
      writeIndex = (writeIndex + fragmentCount - 1) % fragmentCount;
      fragmentsWritten.fetch_sub(1);
      freeFragments->Release();
    }
  }
  return result;
}

void CWin95Mode::Pause(bool on) {
  if (HWAVEOUT d = device) {
    if (on)
      waveOutPause(d);
    else
      waveOutRestart(d);
  }
}

void CWin95Mode::Drain() {
  // Bounded: a device that stops completing (paused, hung, gone) must not hold the
  // player for ever. Progress of any fragment starts the wait again.
  const uint32_t stallLimit =
      1000 + 2 * uint32_t(fragmentCount) * 1000 / uint32_t(std::max(fragmentsPerSecond, 1));
  int lastDone = fragmentsDone;
  uint32_t lastProgress = GetTickCount();
  while (fragmentsDone != fragmentsWritten) {
    Sleep(uint32_t(pollInterval));
    const int done = fragmentsDone;
    const uint32_t now = GetTickCount();
    if (done != lastDone) {
      lastDone = done;
      lastProgress = now;
    } else if (now - lastProgress > stallLimit) {
      break;
    }
  }
}

void CWin95Mode::Reset() {
  // Cut at a quiet or turning point of the wave, within a few short yields, so that the
  // stop does not click.
  Sleep(0);
  int previous[2] = {32768, 32768};
  for (int i = 0; i < 16; ++i) {
    int level[2];
    GetLevel(level);
    if (level[0] < 2048 && level[1] < 2048) break;
    if (level[0] > previous[0] || level[1] > previous[1]) break;
    previous[0] = level[0];
    previous[1] = level[1];
    Sleep(0);
  }
  if (HWAVEOUT d = device) waveOutReset(d);
}

void CWin95Mode::GetLevel(int out[2]) {
  out[0] = out[1] = 0;
  int expected = 0;
  if (!busy.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  HWAVEOUT d = device;
  // The fragment playing is the first one not done yet; one read of the count names it, so a
  // completion that lands meanwhile cannot pair a new slot with the old count.
  const int done = fragmentsDone.load();
  if (d && done != fragmentsWritten) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(d, &time, sizeof time) == MMSYSERR_NOERROR && time.wType == TIME_BYTES) {
      const WAVEHDR* h = table[done % fragmentCount];
      const int width = WidthCode();
      const uint32_t frameBytes = uint32_t(width + 1) << channelShift;
      uint32_t offset = time.u.cb % h->dwBufferLength;
      offset -= offset % frameBytes;
      const auto* s = reinterpret_cast<const uint8_t*>(h->lpData) + offset;
      const int left = MeterSample(s, width);
      const int right = channelShift ? MeterSample(s + width + 1, width) : left;
      out[0] = std::abs(left);
      out[1] = std::abs(right);
    }
  }
  busy.store(0, std::memory_order_release);
}

void CWin95Mode::Close() {
  Drain();
  HWAVEOUT d = device;
  // After a drain that gave up, the device still holds fragments: take them back before
  // their memory goes.
  if (d && fragmentsDone != fragmentsWritten) waveOutReset(d);
  FreeFragments();
  if (d) {
    if (waveOutClose(d) != MMSYSERR_NOERROR) Engine.Message(2, "オーディオデバイスを閉じることが出来ません");
    device = nullptr;
  }
  freeFragments.reset();
}

void CWin95Mode::FreeFragments() {
  if (!table) return;
  if (fragmentsReady) {
    int expected = 0;
    while (!busy.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      expected = 0;
      Sleep(uint32_t(pollInterval));
    }
  }
  fragmentsReady = false;
  for (int i = 0; i < fragmentCount; ++i) {
    WAVEHDR* h = table[i];
    if (!h) continue;
    if (HWAVEOUT d = device) waveOutUnprepareHeader(d, h, sizeof(WAVEHDR));
    MemFree(h->lpData);
    MemFree(h);
  }
  MemFree(table);
  table = nullptr;
}

VELMO_ENGINE_END
