/*
 * Provides the null devices through the function table at the end: listing reads the environment,
 * and opening claims the device's flag and hands it to the sink, whose destructor gives it back.
 * The sink passes byte counts to its clock, which alone decides how much counts as played. For the
 * first device it also copies the data into a file whose WAVE header is written twice, with size 0
 * at the start and with the real size at the end.
 */
#include "platform/multimedia/null/null_wave_out.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/base.h"

namespace {

std::atomic<bool> nullDeviceOpen[2] = {false, false};

void ListNull(std::vector<WaveOutEndpoint>& out) {
  const char* wanted = std::getenv("VELMO_NULL_WAVE");
  if (!wanted || !*wanted) return;
  out.push_back({&NullWaveOutBackend, "Velmo null output", "null"});
  if (std::strcmp(wanted, "2") == 0) out.push_back({&NullWaveOutBackend, "Velmo null output 2", "null2"});
}

MMRESULT QueryNull(const WaveOutEndpoint&, const WAVEFORMATEX& format) {
  return IsPlainPcmFormat(format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

MMRESULT OpenNull(const WaveOutEndpoint& endpoint, const WAVEFORMATEX& format,
                  std::unique_ptr<WaveSink>* sink) {
  if (!IsPlainPcmFormat(format)) return WAVERR_BADFORMAT;
  const int index = endpoint.address == "null2" ? 1 : 0;
  // The exchange claims the mark and reads its old value in one step, so of two threads opening
  // the same device only one gets a sink.
  if (nullDeviceOpen[index].exchange(true)) return MMSYSERR_ALLOCATED;
  sink->reset(new NullWaveSink(format, index, &nullDeviceOpen[index]));
  return MMSYSERR_NOERROR;
}

}  // namespace

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  // Lowest byte first whatever the machine's order: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// The 44-byte header of a PCM WAVE file holding dataBytes.
void WriteWaveHeader(FILE* f, const WAVEFORMATEX& fmt, uint64_t dataBytes) {
  // Capped so that 36 + data still fits 32 bits: 0xFFFFFFD3 + 36 is 0xFFFFFFF7, where a larger
  // count could wrap to a tiny size.
  const uint32_t data = dataBytes > 0xFFFFFFD3u ? 0xFFFFFFD3u : uint32_t(dataBytes);
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutLe(h + 4, 36 + data, 4);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, fmt.wFormatTag, 2);
  PutLe(h + 22, fmt.nChannels, 2);
  PutLe(h + 24, fmt.nSamplesPerSec, 4);
  PutLe(h + 28, fmt.nAvgBytesPerSec, 4);
  PutLe(h + 32, fmt.nBlockAlign, 2);
  PutLe(h + 34, fmt.wBitsPerSample, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, data, 4);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f);
  // Back to the end, so that samples written next follow the header instead of overwriting data.
  std::fseek(f, 0, SEEK_END);
}

NullWaveSink::NullWaveSink(const WAVEFORMATEX& format, int index, std::atomic<bool>* flag)
    : clock_(format.nAvgBytesPerSec, format.nBlockAlign), format_(format), flag_(flag) {
  const char* path = std::getenv("VELMO_NULL_WAVE_CAPTURE");
  if (index != 0 || !path || !*path) return;
  capture_ = std::fopen(path, "wb");
  if (capture_) WriteWaveHeader(capture_, format_, 0);
  times_ = std::fopen((std::string(path) + ".times").c_str(), "w");
}

NullWaveSink::~NullWaveSink() {
  if (capture_) {
    WriteWaveHeader(capture_, format_, captured_);
    std::fclose(capture_);
  }
  if (times_) std::fclose(times_);
  // Cleared last: once it is false another open may truncate the same capture file, which must be
  // finished by then.
  flag_->store(false);
}

size_t NullWaveSink::Submit(const uint8_t* data, size_t bytes) {
  clock_.Submit(bytes);
  if (capture_) captured_ += std::fwrite(data, 1, bytes, capture_);
  return bytes;
}

uint64_t NullWaveSink::PlayedBytes() {
  const uint64_t played = clock_.PlayedBytes();
  // A line only when the count has moved, so repeated polling while paused or idle adds nothing.
  if (times_ && played != lastPlayed_) {
    std::fprintf(times_, "%llu %u\n", static_cast<unsigned long long>(played), timeGetTime());
    lastPlayed_ = played;
  }
  return played;
}

const WaveOutBackend NullWaveOutBackend = {"null", ListNull, QueryNull, OpenNull};
