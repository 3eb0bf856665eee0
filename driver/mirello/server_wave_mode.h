// The server's output mode: the wave-out device mode of the engine, with the clients'
// wave streams mixed into every fragment before it goes to the device, a device that
// went away replaced by the configured one, and the render thread put to sleep while
// nobody is connected and nothing sounds. One instance, used by the real-time mode in
// the server and by the buffer measurement (both on the command thread's behalf; never
// at once).
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "driver/mirello/command_block.h"
#include "engine/core/synth_engine.h"
#include "engine/output/CWin95Mode.h"

class CServerWaveMode : public CWin95Mode {
 public:
  int Open(const PlayParams* params) override;
  void Close() override;
  void Write(const int32_t* mix, int frames) override;
  void Pause(bool) override {}
  void Reset() override;

  // The synthesizer output's idle counter: above 0, the render thread may sleep.
  const std::atomic<int32_t>* idleCount = nullptr;
  // The configured device name a lost device is replaced by (copied when the output
  // starts, so that the render thread never reads the command thread's setting).
  char configuredName[32] = {};

  HWAVEOUT Device() const { return device.load(); }
  bool IsOpen() const { return fragmentsReady; }
  // Fragments written to the device and played by it since it was opened.
  uint32_t FragmentsWritten() const { return uint32_t(fragmentsWritten.load()); }
  uint32_t FragmentsPlayed() const { return uint32_t(fragmentsDone.load()); }

 protected:
  void FragmentPlayed() override;

 private:
  void SleepWhileIdle();
  void ReplaceLostDevice();

  PlayParams params_{};
  // Counts the device's opens for the clients' play records; never 0 once opened.
  std::atomic<uint32_t> generation_{0};
  std::vector<int32_t> fragment_;  // the mix of one fragment, sized at Open
};

extern CServerWaveMode ServerWaveMode;

// The real wave-out device by name: the first whose capabilities can be read and whose
// name is the name; else the first other device, whose name is then written back into
// name (room for nameSize bytes). Never "Sonvel WAVE Out" itself: the server would play
// into its own input. The device count when no device qualifies.
uint32_t FindOutputDevice(char* name, size_t nameSize);

// The buffer measurement on request's device at request's rate, width and channels, in a
// mode of its own beside the server's output; fills the request's results. 1 when a
// workable size was found, 0 when none was, kMeasureDeviceBusy when the device could not
// be opened at all (the output may hold it).
constexpr int kMeasureDeviceBusy = -1;
int MeasureBufferSize(MeasureBufferRequest* request);
