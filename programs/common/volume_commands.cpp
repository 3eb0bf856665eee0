/*
 * Maps a volume menu command to its percentage by searching a small table; an id outside it gives
 * -1, which no entry uses.
 */
#include "programs/common/volume_commands.h"

#include "programs/common/resources/shared_commands.h"

namespace {

struct VolumeCommand {
  UINT id;
  int percent;
};

constexpr VolumeCommand kVolumeCommands[] = {
    {ID_VOLUME_200, 200}, {ID_VOLUME_100, 100}, {ID_VOLUME_75, 75}, {ID_VOLUME_50, 50}, {ID_VOLUME_25, 25},
};

}  // namespace

int VolumeOfCommand(UINT id) {
  for (const VolumeCommand& c : kVolumeCommands)
    if (c.id == id) return c.percent;
  return -1;
}
