// The voice mixer: one mixing pass adds every sounding voice into the mix or into its
// channel's send slot, then runs the slots' effects (send_effects.h). Engine thread
// only; nothing is allocated and no lock is taken.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"

VELMO_ENGINE_BEGIN

// Adds n frames of one voice at destination (the mix at MixWrite or a slot's buffer),
// following its anti-click ramp, envelope and tremolo; frees the voice when its sample
// or its ramp to silence ends.
void MixVoice(int32_t* destination, VoiceState* voice, int n);

VELMO_ENGINE_END
