// Drum-channel switches of XG and GM2 banks and the XG drum-kit programs.
#include "engine/midi/drum_channels.h"

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"

// Keeps the drum bits of DrumChannelMask in step with bank numbers and folds XG drum programs onto
// fewer sets. The mode passed in decides which rules apply.
VELMO_ENGINE_BEGIN

void SetDrumChannel(int channel, int on) {
  if (on)
    DrumChannelMask |= ChannelBit(channel);
  else
    DrumChannelMask &= ChannelMask(~ChannelBit(channel));
}

int ApplyBankDrumSwitch(int portMode, int channel, int bank) {
  if (portMode == Xg) {
    // XG rewrites the bit on every bank number, so bank 0 turns drums off; GM2 below changes it
    // for 120 and 121 alone.
    const int drum = bank == 126 || bank == 127;
    SetDrumChannel(channel, drum);
    return drum;
  }
  if (portMode == Gm2) {
    if (bank == 120) SetDrumChannel(channel, 1);
    if (bank == 121) SetDrumChannel(channel, 0);
    return 1;
  }
  return 0;
}

int MapDrumProgram(int portMode, int program) {
  if (portMode != Xg || program < 33 || program > 85) return program;
  switch (program) {
    case 33:
      return 32;
    case 40:
    case 41:
    case 82:
    case 85:
      return 40;
    case 48:
      return 48;
    case 57:
    case 81:
    case 84:
      return 1;
    // Program 34 ends here as set 0, whereas 32 and 86 passed through unchanged above.
    default:
      return 0;
  }
}

VELMO_ENGINE_END
