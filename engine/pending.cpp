// Placeholders for engine functions whose modules are still being written, so every
// build links meanwhile. Each block goes away when its module lands.
#include <cstring>

#include "lowpass.h"
#include "mapped_file.h"
#include "midi_file_info.h"
#include "play_mode.h"
#include "resampler.h"
#include "effect_types.h"
#include "synth_engine.h"

// ==== player: state, rates, player thread ====================================================

// ==== files: search path, archives, play-list writer, configuration =========================

// ==== midi: reading files ====================================================================

// ==== mixer: resampler, mixing, effects, staging ============================================
// The effect-type rows belong to the channel model; this stands in until it lands.
__attribute__((weak)) extern const EffectType EffectTypeTable[kEffectTypes] = {
    {12000, 104, 64, 80, {}, 5800, 97, 64, 0, {}},  {14000, 105, 64, 56, {}, 6600, 99, 64, 5, {}},
    {16000, 106, 64, 64, {}, 7400, 101, 64, 8, {}}, {21000, 109, 64, 72, {}, 8200, 103, 64, 16, {}},
    {25000, 111, 64, 64, {}, 9000, 105, 64, 64, {}}, {10000, 103, 64, 88, {}, 5000, 95, 64, 112, {}},
};

// ==== output: output modes ===================================================================
