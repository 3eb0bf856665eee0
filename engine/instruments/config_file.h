// The instrument configuration file: the reader that fills the tone banks and drum sets of
// the engine state and the search path, and the helpers it shares with the settings.
// Called with no song playing; the tables are read by the other threads without locks.
#pragma once
#include <cstddef>
#include <string>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

struct SynthEngine;

// Rows {word, code}, ended by a null word.
struct KeywordRow {
  const char* word;
  int code;
};
// The word's code, 0 when it is not in the table.
int LookupKeyword(const KeywordRow* table, const char* word);
// 1 when text is decimal digits only (or empty, which is 0) and at most maximum; long
// digit strings saturate, so they fail the range check instead of wrapping into it.
int ParseBoundedNumber(const char* text, int* value, int maximum);
// 1 when destination differed from source and has been replaced by it (cut to size on a
// character boundary), else 0.
int CopyIfDifferent(char* destination, size_t size, const char* source);

// Where an installed suite keeps its default configuration (<prefix>/share/velmo, found
// from the executable's folder); empty when there is no such folder.
std::string InstalledDataFolder();
// Frees the configuration, puts the installed data folder and the instrument folders on
// the search path, parses CfgFileName from depth 0 and loads the default instrument.
// The result of the parse.
int ReadConfigurationFiles(SynthEngine* engine);

VELMO_ENGINE_END
