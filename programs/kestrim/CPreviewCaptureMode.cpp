#include "programs/kestrim/CPreviewCaptureMode.h"

#include <algorithm>
#include <atomic>

CaptureDocument* CurrentCaptureDocument = nullptr;
CPreviewCaptureMode PreviewCaptureMode;

namespace {

void Store(int16_t& value, int16_t v) { std::atomic_ref<int16_t>(value).store(v, std::memory_order_relaxed); }

}  // namespace

int CPreviewCaptureMode::Open(const PlayParams* params) {
  started = 0;
  writePosition = 0;
  target = nullptr;
  half = 0;
  return CWin95Mode::Open(params);
}

void CPreviewCaptureMode::Capture(const int32_t* mix, int frames) {
  int first = 0;
  while (first < frames && mix[2 * first] == 0 && mix[2 * first + 1] == 0) ++first;
  if (first == frames) {
    started = 0;  // the next sound is a new take
    return;
  }
  if (!started) {
    started = 1;
    writePosition = 0;
    target = nullptr;
    half = 0;
    uint32_t bytes = 0;
    uint8_t* data = CurrentCaptureDocument ? CurrentCaptureDocument->PreviewCaptureData(&bytes) : nullptr;
    // Only the preview's own sample is ever written: without a preview image the block is
    // just played. The values are stored whole, so they must lie on their own alignment.
    if (data && reinterpret_cast<uintptr_t>(data) % alignof(int16_t) == 0) {
      target = reinterpret_cast<int16_t*>(data);
      half = int(bytes / 4);
      for (int i = 0; i < 2 * half; ++i) Store(target[i], 0);
    }
  } else {
    first = 0;
  }
  if (!target) return;
  const int count = std::min(frames - first, half - writePosition);
  for (int i = 0; i < count; ++i) {
    // The low 16 bits of the shifted mix, unclipped, as the synthesizer's 16-bit output.
    Store(target[writePosition + i], int16_t(uint16_t(mix[2 * (first + i)] >> 13)));
    Store(target[half + writePosition + i], int16_t(uint16_t(mix[2 * (first + i) + 1] >> 13)));
  }
  writePosition += std::max(count, 0);
  if (count > 0) CurrentCaptureDocument->PostCaptureRepaint();
}

void CPreviewCaptureMode::Write(const int32_t* mix, int frames) {
  Capture(mix, frames);
  CWin95Mode::Write(mix, frames);
}
