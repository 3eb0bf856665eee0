// Which channels play drums: the rules shared by song building and the channel model.
// They change DrumChannelMask, so only the thread that owns the current song calls them.
#pragma once

#include "engine/core/build_traits.h"
#include "engine/core/play_event.h"

VELMO_ENGINE_BEGIN

// Sets or clears the channel's bit in DrumChannelMask.
void SetDrumChannel(int channel, int on);
// A bank number that switches drum and tone channels in XG and GM2 mode. 1 when the
// bank was used up by the switch (GM2: always; XG: when it made a drum channel).
int ApplyBankDrumSwitch(int portMode, int channel, int bank);
// The drum set an XG program number selects; in other modes the program itself.
int MapDrumProgram(int portMode, int program);

VELMO_ENGINE_END
