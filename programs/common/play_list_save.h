// Saving a play list so that a failed save never costs the user the list already on disk:
// the list is written to a temporary file in the target's folder and renamed over the
// target only when every byte reached the disk. User-interface thread (it reports a
// failure with a message box).
#pragma once
#include <string>

#include "engine/runtime/runtime.h"

VELMO_ENGINE_BEGIN

// Writes `list` with `header` to `path`; false, after a box naming the file, when it could not.
bool SavePlayListFile(const StringList& list, const std::string& path, const char* header);

VELMO_ENGINE_END
