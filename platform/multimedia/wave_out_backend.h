// The seam between the wave-out functions and the backends that list and open devices.
// A backend lists its endpoints, answers format queries and opens a sink; the open
// device's feeder thread does the rest. Private to platform/multimedia.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/multimedia/multimedia.h"

struct WaveOutBackend;
struct InstalledDriver;

// One device of the list.
struct WaveOutEndpoint {
  const WaveOutBackend* backend = nullptr;
  std::string name;     // shown in the capabilities
  std::string address;  // the backend's own name for it (an ALSA PCM name)
  // A device of an installed driver: the open device forwards to its wodMessage.
  InstalledDriver* driver = nullptr;
  uint32_t driverDevice = 0;
};

// The device end of an open stream. Every call is made with the stream's lock held, so a
// sink never sees two calls at once; none of them may block for long.
class WaveSink {
 public:
  virtual ~WaveSink() = default;
  // Takes what the device accepts now of bytes (a whole number of frames) and returns
  // how much it took, 0 when it is full.
  virtual size_t Submit(const uint8_t* data, size_t bytes) = 0;
  // Bytes played since opening or the last Drop; never goes back, never passes what was
  // submitted.
  virtual uint64_t PlayedBytes() = 0;
  virtual void SetPaused(bool paused) = 0;
  // Discards what the device holds; counting starts again at 0.
  virtual void Drop() = 0;
  // Nothing more is coming for now: whatever was submitted must play out.
  virtual void Flush() = 0;
  // How long the feeder may sleep before looking at the device again.
  virtual int PollMilliseconds() const = 0;
};

struct WaveOutBackend {
  const char* name;
  void (*list)(std::vector<WaveOutEndpoint>& out);
  MMRESULT (*query)(const WaveOutEndpoint& endpoint, const WAVEFORMATEX& format);
  MMRESULT(*open)
  (const WaveOutEndpoint& endpoint, const WAVEFORMATEX& format, std::unique_ptr<WaveSink>* sink);
};

// A PCM format the suite can produce: 1 or 2 channels of 8, 16 or 24 bits, with block
// align and byte rate that agree.
bool IsPlainPcmFormat(const WAVEFORMATEX& format);

// Consumption at real-time pace by the clock: the null device, and an ALSA device that
// went away while open, so that nothing waiting for completions hangs.
class PacedClock {
 public:
  explicit PacedClock(uint32_t bytesPerSecond, uint32_t blockAlign);
  void Submit(size_t bytes);
  uint64_t PlayedBytes();
  void SetPaused(bool paused);
  void Drop();

 private:
  void Advance();
  uint64_t bytesPerSecond_;
  uint64_t blockAlign_;
  uint64_t submitted_ = 0;
  uint64_t playedNs_ = 0;  // play time consumed, in ns of the byte rate
  int64_t lastNs_ = 0;
  bool paused_ = false;
};

extern const WaveOutBackend NullWaveOutBackend;
extern const WaveOutBackend AlsaWaveOutBackend;
