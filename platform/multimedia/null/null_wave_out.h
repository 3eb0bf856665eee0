// The null wave-out device: takes every format the suite produces and plays it into
// nothing at real-time pace, so that players, meters and completions behave as on a
// sound card. Listed only when VELMO_NULL_WAVE is set (machines without sound, tests).
// Like a single hardware channel it is open at most once at a time.
#pragma once
#include "platform/multimedia/wave_out_backend.h"

class NullWaveSink : public WaveSink {
 public:
  explicit NullWaveSink(const WAVEFORMATEX& format);
  ~NullWaveSink() override;
  size_t Submit(const uint8_t* data, size_t bytes) override;
  uint64_t PlayedBytes() override { return clock_.PlayedBytes(); }
  void SetPaused(bool paused) override { clock_.SetPaused(paused); }
  void Drop() override { clock_.Drop(); }
  void Flush() override {}
  int PollMilliseconds() const override { return 2; }

 private:
  PacedClock clock_;
};
