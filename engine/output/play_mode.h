// The output-mode family: the interface every output (device, WAVE file, raw PCM file,
// shared memory) implements, and the engine's current mode. Opened, written and closed
// by the one engine thread; GetLevel is also read by the user interface.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/encoding.h"

VELMO_ENGINE_BEGIN

struct PlayParams;

class CPlayMode {
 public:
  int rate = 0;
  int encoding = 0;
  const char* description = nullptr;
  const char* fileName = nullptr;  // null for a device mode

  CPlayMode(const char* desc, const char* file) : description(desc), fileName(file) {}
  virtual ~CPlayMode() = default;
  virtual int Open(const PlayParams* params) = 0;  // 0, or -1 (then closed again)
  virtual void Close() = 0;
  virtual void Write(const int32_t* mix, int frames) = 0;
  virtual void Pause(bool /*on*/) {}
  virtual void Drain() {}
  virtual void Reset() {}
  // Left and right output level, 0..32768; the base measures the voices.
  virtual void GetLevel(int out[2]);
};

extern CPlayMode* CurrentPlayMode;
extern CPlayMode* OutputModeTable[];  // null-terminated, in the output page's order

VELMO_ENGINE_END
