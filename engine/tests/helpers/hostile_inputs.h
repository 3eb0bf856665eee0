// Small files that once took minutes to read: built on demand at any size, so tests can
// use a few hundred of whatever the benchmark uses a hundred thousand of, and no large
// file is ever kept in the repository.
#pragma once
#include <cstdint>
#include <string>

// A format-1 MIDI file of `tracks` tracks of one note each, the notes of later tracks
// starting earlier, so that every track's event goes in front of the ones merged before.
std::string ManyTrackMidi(int tracks);

// A play list of `lines` lines in `folder`: an include of itself and then the name of one
// file that exists, over and over. Returns the list's path; with the include depth of 50
// it adds (lines - 1) * 51 entries.
std::string WriteSelfIncludingPlayList(const std::string& folder, int lines);

// A zip archive at `path` whose one deflated member `member` holds `bytes` zero bytes,
// written in pieces (256 MB of zeros pack into about 260 KB).
bool WriteZeroMemberArchive(const std::string& path, const std::string& member, uint64_t bytes);

// A configuration file in `folder` naming `member` for `programs` programs (128 to a tone
// bank, from bank 0 on), each with its own amp so no two entries can share one
// instrument. Returns its path.
std::string WriteProgramsNaming(const std::string& folder, const std::string& member, int programs);

// A configuration file in `folder` of `dirs` "dir" lines, each naming its own existing
// folder (made here, all in one parent), followed by tone bank 0 naming `missing`
// patches that exist nowhere. Returns its path.
std::string WriteManyFoldersConfig(const std::string& folder, int dirs, int missing);
