// Keeps the null wave-out device busy while it lives: it takes one opener at a time, so
// whatever the test opens meanwhile fails as a device in use by another program would.
#pragma once
#include <gtest/gtest.h>

#include "platform/multimedia/multimedia.h"

class HeldNullDevice {
 public:
  HeldNullDevice() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 44100 * 4;
    EXPECT_EQ(waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, 0), MMSYSERR_NOERROR);
  }
  ~HeldNullDevice() {
    if (device_) waveOutClose(device_);
  }
  HeldNullDevice(const HeldNullDevice&) = delete;
  HeldNullDevice& operator=(const HeldNullDevice&) = delete;

 private:
  HWAVEOUT device_ = nullptr;
};
