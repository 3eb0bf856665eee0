#include "programs/kestrim/CSpectrumMode.h"

#include <atomic>
#include <cmath>

#include "engine/core/synth_engine.h"

void (*PostSpectrumRepaint)() = nullptr;
CSpectrumMode SpectrumMode;

namespace {

int FirstSounding(const int32_t* mix, int frames) {
  for (int i = 0; i < frames; ++i)
    if (mix[2 * i] != 0 || mix[2 * i + 1] != 0) return i;
  return frames;
}

}  // namespace

double CSpectrumMode::Peak(int entry) const {
  return std::atomic_ref<double>(peaks[entry]).load(std::memory_order_relaxed);
}

void CSpectrumMode::Prepare(int n) {
  size = n;
  started = 0;
  peaks.reset(new double[n]());
  window.reset(new double[n]);
  // A raised cosine of peak 2 that is never 0 at the ends, so the first and last frames
  // still count.
  const double pi = 3.14159265358979323846;
  for (int j = 0; j < n / 2; ++j) {
    window[j] = 1.0 - std::cos(2.0 * pi * (j + 1) / n);
    window[n - 1 - j] = window[j];
  }
  fillCount = 0;
  fft.Setup(n);
}

int CSpectrumMode::Open(const PlayParams* params) {
  Prepare(params->PlayRate > 48000 ? 8192 : 4096);
  // The wave-out opening closes this mode (ours, virtually) when it fails.
  return CWin95Mode::Open(params);
}

void CSpectrumMode::Release() {
  fft.Free();
  window.reset();
  peaks.reset();
  if (PostSpectrumRepaint) PostSpectrumRepaint();
}

void CSpectrumMode::Close() {
  CWin95Mode::Close();
  Release();
}

void CSpectrumMode::Analyse(const int32_t* mix, int frames) {
  if (!peaks) return;
  const int first = FirstSounding(mix, frames);
  const bool found = first < frames;
  if (!found) {
    started = 0;
    return;
  }
  int at = 0;
  if (!started) {
    started = 1;
    fillCount = 0;
    for (int e = 0; e < size; ++e) std::atomic_ref<double>(peaks[e]).store(0.0, std::memory_order_relaxed);
    at = first;
  }
  CFft::Frame* input = fft.Input();
  const CFft::Frame* output = fft.Output();
  auto place = [&](int count) {
    for (int i = 0; i < count; ++i, ++at, ++fillCount) {
      const double w = window[fillCount];
      input[fillCount] = {mix[2 * at] * w, 0.0, mix[2 * at + 1] * w, 0.0};
    }
  };
  while (frames - at >= size - fillCount) {
    place(size - fillCount);
    fft.Transform();
    bool grew = false;
    for (int e = 0; e < size; ++e) {
      const CFft::Frame& f = output[e / 2];
      const double re = (e & 1) ? f.rre : f.lre, im = (e & 1) ? f.rim : f.lim;
      double p = re * re + im * im;
      // Every bin but the direct one and the right channel's highest stands for its
      // mirror too; entry N - 2 (the left's highest) keeps the factor as specified.
      if (e != 0 && e != 1 && e != size - 1) p *= 4;
      std::atomic_ref<double> peak(peaks[e]);
      if (p > peak.load(std::memory_order_relaxed)) {
        peak.store(p, std::memory_order_relaxed);
        grew = true;
      }
    }
    if (grew && PostSpectrumRepaint) PostSpectrumRepaint();
    fillCount = 0;
  }
  place(frames - at);
}

void CSpectrumMode::Write(const int32_t* mix, int frames) {
  Analyse(mix, frames);
  CWin95Mode::Write(mix, frames);
}
