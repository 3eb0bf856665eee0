// Play-list files: one MIDI file per line, "#include" of further lists, and the
// ".MidFiles.zip" archive that stands for a list of all its members. Read into and written
// from a StringList by the thread that owns the list.
#pragma once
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

// Adds the files a list names (those that exist on disk or behind an enclosing archive)
// and returns how many were added; 0 when the list cannot be read.
int LoadPlayListFile(StringList* list, const char* path, int depth);
// -1 when the file is not named ".MidFiles.zip" (any case), 0 when the archive cannot be
// read, else the number of members added.
int ExpandArchivePlayList(const char* path, StringList* list);

VELMO_ENGINE_END
