// The rate set-up of the engine: the ranges the output and synthesis settings are kept
// in, and the control ratio reduced by its common power of two that the patch loader
// turns envelope, tremolo and vibrato rates with. Set by SynthEngine::PrepareToPlay on
// the thread that prepares a play (no engine thread runs then); read by the loader.
#pragma once
#include <cstddef>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

// Output rates the settings offer (the legacy player's lowest is 8000 Hz).
constexpr int kMinPlayRate = 8000;
constexpr int kMaxPlayRate = 192000;
// Control updates per second and device fragments in flight, as the settings offer them.
constexpr int kMinCtrlPsec = 100;
constexpr int kMaxCtrlPsec = 1000;
constexpr int kMinFragmentNumber = 2;
constexpr int kMaxFragmentNumber = 16;
// The staging buffer and the silent lead-in are sized for fragments of a tenth of a
// second; shorter fragments are allowed down to a hundredth.
constexpr int kMinFragmentsPerSecond = 10;
constexpr int kMaxFragmentsPerSecond = 100;

struct ReducedRatio {
  int ControlRatio;  // ControlRatio >> z
  int MixRate;       // MixRate >> z
  int Shift;         // 16 - z
};
extern ReducedRatio ReducedControlRatio;

// Bytes of the one mix block for the current shape of the parameters (what
// PlayParams::AllocMixBuffers takes).
struct PlayParams;
size_t MixBlockBytes(const PlayParams& params);

VELMO_ENGINE_END
