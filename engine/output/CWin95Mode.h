// The wave-out device mode: a ring of prepared fragments on the preferred wave-out
// device, recycled by the device's completion callback. Opened, written, drained and
// closed by the one engine thread; GetLevel is read by the user interface's meters.
// Derived modes (the patch editor's analyser and capture) build on the fields below.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/build_traits.h"
#include "engine/output/play_mode.h"
#include "engine/runtime/counting_semaphore.h"
#include "platform/multimedia/multimedia.h"

VELMO_ENGINE_BEGIN

class CWin95Mode : public CPlayMode {
 public:
  CWin95Mode();
  int Open(const PlayParams* params) override;
  void Close() override;
  void Write(const int32_t* mix, int frames) override;
  void Pause(bool on) override;
  void Drain() override;
  void Reset() override;
  void GetLevel(int out[2]) override;

  // The wave-out device to open: the mapper (the preferred device) unless a program
  // chose one, as the driver's server does. Set while the mode is closed.
  uint32_t deviceId = WAVE_MAPPER;

 protected:
  int OpenDevice();
  int AllocFragments();
  void FreeFragments();
  static void WaveOutProc(HWAVEOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                          uintptr_t param2);
  // The device's answer to the fragment's write; a refused fragment is given back.
  MMRESULT WriteFragment(const int32_t* mix, int frames);
  // On the device's callback thread, as each fragment has been played (counted).
  virtual void FragmentPlayed() {}
  void TakeBusy();
  int WidthCode() const { return EncodingWidthCode(encoding); }

  int channelShift = 0;
  int fragmentCount = 0;
  int fragmentFrames = 0;
  int fragmentsPerSecond = 0;
  std::atomic<HWAVEOUT> device{nullptr};
  // 1 while the fragment table may not be read: before the fragments exist, while they
  // are freed, and while GetLevel or a conversion is at one of them.
  std::atomic<int> busy{1};
  int pollInterval = 50;  // ms
  int valuesPerFragment = 0;
  WAVEHDR** table = nullptr;
  bool fragmentsReady = false;
  std::unique_ptr<CountingSemaphore> freeFragments;
  int writeIndex = 0;                    // player thread
  std::atomic<int> fragmentsWritten{0};  // player thread
  std::atomic<int> fragmentsDone{0};     // callback thread
};

extern CWin95Mode Win95Mode;

VELMO_ENGINE_END
