// The ALSA wave-out backend: the "default" PCM when it opens, then the per-card outputs
// that ALSA's device hints name. A sink writes without blocking in whole frames; its
// position is the frames written less the device's delay.
#pragma once
#include <alsa/asoundlib.h>

#include <optional>

#include "platform/multimedia/wave_out_backend.h"

// ALSA prints every failed lookup to standard error; a probe of a missing device is not
// an error for us. Installed once for the process, by whichever backend comes first.
void InstallQuietAlsaErrors();

class AlsaWaveSink : public WaveSink {
 public:
  AlsaWaveSink(snd_pcm_t* pcm, const WAVEFORMATEX& format, bool canPause, int periodMs);
  ~AlsaWaveSink() override;
  size_t Submit(const uint8_t* data, size_t bytes) override;
  uint64_t PlayedBytes() override;
  void SetPaused(bool paused) override;
  void Drop() override;
  void Flush() override;
  int PollMilliseconds() const override { return pollMs_; }

 private:
  // Returns false when the device is gone; from then on the sink only keeps time.
  bool Recover(int error);
  void Lose();

  snd_pcm_t* pcm_;
  WAVEFORMATEX format_;
  bool canPause_;
  bool hardwarePaused_ = false;
  int pollMs_;
  uint64_t writtenFrames_ = 0;
  uint64_t playedFrames_ = 0;
  // Set when the device went away (unplugged, server gone): the rest plays into nothing
  // at real-time pace so that the player neither hangs nor races.
  std::optional<PacedClock> lost_;
};
