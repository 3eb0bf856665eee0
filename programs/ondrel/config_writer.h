// The studio's writer of instrument configuration files: the engine's tone banks and drum
// sets, with the configuration's "dir" folders and default instrument, as text that the
// engine's reader reads back into the same tables. User-interface thread, with the player
// stopped or only reading the banks.
#pragma once
#include <string>
#include <string_view>

#include "engine/core/synth_engine.h"

VELMO_ENGINE_BEGIN

// The whole file, lines ended by CR LF: a header comment, the "dir" lines, the "default"
// line, then every existing tone bank and drum set with its named entries and options.
std::string BuildConfigurationText(const SynthEngine& engine);

// The token as the reader reads it back: names holding a blank, a tab or another of the
// reader's delimiters are put in double quotes.
std::string QuoteConfigToken(std::string_view name);

// Why a patch name cannot be written so that it reads back as itself, or null when it can:
// the reader has no escape for a double quote, and a CR or LF ends its line.
const char* UnwritablePatchName(std::string_view name);

VELMO_ENGINE_END
