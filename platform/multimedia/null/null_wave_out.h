// The null wave-out device: takes every format the suite produces and plays it into
// nothing at real-time pace, so that players, meters and completions behave as on a
// sound card. Listed only when VELMO_NULL_WAVE is set (machines without sound, tests).
// Like a single hardware channel it is open at most once at a time. VELMO_NULL_WAVE=2 lists
// a second one, "Velmo null output 2", open once of its own and never captured. With
// VELMO_NULL_WAVE_CAPTURE naming a file, what the first plays goes into that RIFF WAVE file, and
// "<file>.times" gets lines "<bytes played> <timeGetTime>" as playing goes on, so that a
// test can tell when each sample sounded on the device's clock.
#pragma once
#include <atomic>
#include <cstdio>

#include "platform/multimedia/wave_out_backend.h"

class NullWaveSink : public WaveSink {
 public:
  // index: which of the null devices (0 the first); flag: its open mark, cleared at the end.
  NullWaveSink(const WAVEFORMATEX& format, int index, std::atomic<bool>* flag);
  ~NullWaveSink() override;
  size_t Submit(const uint8_t* data, size_t bytes) override;
  uint64_t PlayedBytes() override;
  void SetPaused(bool paused) override { clock_.SetPaused(paused); }
  void Drop() override { clock_.Drop(); }
  void Flush() override {}
  int PollMilliseconds() const override { return 2; }

 private:
  PacedClock clock_;
  WAVEFORMATEX format_;
  FILE* capture_ = nullptr;
  FILE* times_ = nullptr;
  uint64_t captured_ = 0;
  uint64_t lastPlayed_ = 0;
  std::atomic<bool>* flag_;
};
