// Play-list files: one MIDI file per line, "#include" of further lists, and the
// ".MidFiles.zip" archive that stands for a list of all its members. Read into and written
// from a StringList by the thread that owns the list.
#pragma once
#include <string>
#include <vector>

#include "engine/core/build_traits.h"
#include "engine/runtime/runtime.h"

VELMO_ENGINE_BEGIN

// The comment headers the programs write at the top of their lists.
extern const char kCorvanePlayListHeader[];
extern const char kOndrelPlayListHeader[];
extern const char kTambrinPlayListHeader[];

// The inclusion depth callers start with.
constexpr int kPlayListIncludeDepth = 50;
// Lists opened by one load at most, includes and archives counted: a list that includes
// itself twice would otherwise open 2^51 files.
constexpr int kMaxPlayListOpens = 1024;
// Entries one load adds at most: a list of 100,000 names that includes itself twice would
// otherwise add them 2^50 times. A million songs is far beyond any real collection.
constexpr int kMaxPlayListEntries = 1000000;

// Adds the files a list names (those that exist on disk or behind an enclosing archive)
// and returns how many were added; 0 when the list cannot be read.
int LoadPlayListFile(StringList* list, const char* path, int depth);
// The songs a name given to a program stands for: the entries of the play list (or of the
// ".MidFiles.zip" archive) it names, as when the list is opened; the name itself when it
// names a MIDI file, or anything that lists no song.
std::vector<std::string> SongsNamedBy(const std::string& path);
// -1 when the file is not named ".MidFiles.zip" (any case), 0 when the archive cannot be
// read, else the number of members added.
int ExpandArchivePlayList(const char* path, StringList* list);

VELMO_ENGINE_END
