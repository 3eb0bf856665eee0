// How well a live capture follows a reference render of the same song: half-second
// loudness in quarter-second steps (a live render on a busy machine may run a fragment
// early or late here and there), compared over a stretch of the reference at the delay
// where the two agree best.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "driver/mirello/tests/driver_sandbox.h"
#include "engine/corpus/wave_analysis.h"

struct LoudnessMatch {
  double correlation = -1;              // Pearson correlation at the best delay
  double lagSeconds = 0;                // how much later the stretch begins in the capture
  std::vector<double> reference, live;  // the smoothed contours, a value per quarter second
};

// Compares `seconds` of the reference from `fromSecond` on with the capture delayed by
// 0 to `maxLagSeconds`; a correlation of -1 when the reference is too short for that.
LoudnessMatch MatchLoudness(const WaveData& reference, const WaveData& live, double fromSecond,
                            double seconds, double maxLagSeconds);

// Ends the sandbox's server and waits until its capture is complete, renders `song`
// beside it with the player's windowless mode (`corvane` -c) and reads both; false with
// the reason in *error.
bool ReadCaptureAndReference(const DriverSandbox& sandbox, const std::string& corvane,
                             const std::string& song, WaveData* live, WaveData* reference,
                             std::string* error);
