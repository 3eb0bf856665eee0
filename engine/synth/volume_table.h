// The envelope volume table: the linear amplitude of each of the 256 envelope levels
// (an envelope offset byte, or EnvVolume >> 19). One definition for the voices, the
// patch loader's loudness measure and the song gain. Constant data, built at compile
// time, readable from any thread.
#pragma once
#include <array>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

extern const std::array<double, 256> VolumeTable;

VELMO_ENGINE_END
