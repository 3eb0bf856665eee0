#include "platform/multimedia/null/null_wave_out.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> nullDeviceOpen{false};

void ListNull(std::vector<WaveOutEndpoint>& out) {
  const char* wanted = std::getenv("VELMO_NULL_WAVE");
  if (!wanted || !*wanted) return;
  out.push_back({&NullWaveOutBackend, "Velmo null output", "null"});
}

MMRESULT QueryNull(const WaveOutEndpoint&, const WAVEFORMATEX& format) {
  return IsPlainPcmFormat(format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

MMRESULT OpenNull(const WaveOutEndpoint&, const WAVEFORMATEX& format, std::unique_ptr<WaveSink>* sink) {
  if (!IsPlainPcmFormat(format)) return WAVERR_BADFORMAT;
  if (nullDeviceOpen.exchange(true)) return MMSYSERR_ALLOCATED;
  sink->reset(new NullWaveSink(format));
  return MMSYSERR_NOERROR;
}

}  // namespace

NullWaveSink::NullWaveSink(const WAVEFORMATEX& format) : clock_(format.nAvgBytesPerSec, format.nBlockAlign) {}

NullWaveSink::~NullWaveSink() { nullDeviceOpen.store(false); }

size_t NullWaveSink::Submit(const uint8_t*, size_t bytes) {
  clock_.Submit(bytes);
  return bytes;
}

const WaveOutBackend NullWaveOutBackend = {"null", ListNull, QueryNull, OpenNull};
