// The editor's analysing output: every block the real-time synthesizer renders for a play
// dialog passes through it on its way to the device, and it keeps the peak power of every
// frequency bin for the wave view's spectrum.
//
// Threads: Open and Close run on the user-interface thread while no render thread runs;
// Write runs on the render thread. The peak entries are written and read as relaxed
// atomics, so a paint during a run may mix older and newer entries but never tears one;
// the render thread only posts repaints.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/output/CWin95Mode.h"
#include "programs/kestrim/CFft.h"

// Posts a repaint of the wave view from any thread; set by the program, null in tests.
extern void (*PostSpectrumRepaint)();

class CSpectrumMode : public CWin95Mode {
 public:
  int Open(const PlayParams* params) override;
  void Close() override;
  void Write(const int32_t* mix, int frames) override;

  // Analyses one block without playing it: Write's first half.
  void Analyse(const int32_t* mix, int frames);

  int Size() const { return size; }
  int Rate() const { return rate; }
  bool HasPeaks() const { return peaks != nullptr; }
  // Entry 2k is the left channel's bin k, 2k + 1 the right's; read from any thread.
  double Peak(int entry) const;
  int FillCount() const { return fillCount; }
  const CFft& Transform() const { return fft; }
  const double* Window() const { return window.get(); }

 private:
  void Prepare(int n);
  void Release();

  int size = 0;
  int started = 0;
  CFft fft;
  int fillCount = 0;
  std::unique_ptr<double[]> peaks;
  std::unique_ptr<double[]> window;
};

extern CSpectrumMode SpectrumMode;
