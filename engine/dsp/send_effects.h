// Reverb and chorus of the send slots: the delays and feeds derived from the port and
// channel settings (cached in their records), the upkeep of the shared delay area and
// the per-slot effect pass. Engine thread only, inside SynthEngine::MixVoices.
#pragma once
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/synth/effect_types.h"

VELMO_ENGINE_BEGIN

// Delays in mix frames and feeds in 1/256; 0 while the effect's switch is off. The
// delays are cached in the port (-1 = compute again), the feeds in the channel.
int ReverbDelayFrames(const PlayParams& params, PortState& port);
int ChorusDelayFrames(const PlayParams& params, PortState& port);
int ReverbFeed(const PlayParams& params, const PortState& port, ChannelState& channel);
int ChorusFeed(const PlayParams& params, const PortState& port, ChannelState& channel);

// Frames of a slot's line that lie ahead of its write position and are read before
// this pass writes them: they are cleared when the slot comes back into use and carried
// along when the line moves back.
int DelayLookahead(const PlayParams& params, PortState& port);

// Layout of the shared delay area, in frames: distance between neighbouring lines and
// the highest frame a pass may reach before its line moves back.
int DelayLineStride(const PlayParams& params);
int DelayLineLimit(const PlayParams& params);

// Delay-line upkeep, then the effect of every live slot added at MixWrite (n frames).
// A slot that was fed in this pass carries age TailCount + 1.
void RunSendSlots(SynthEngine& engine, int n);

VELMO_ENGINE_END
