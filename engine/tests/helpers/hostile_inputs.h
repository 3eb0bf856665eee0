// Small files that once took minutes to read: built on demand at any size, so tests can
// use a few hundred of whatever the benchmark uses a hundred thousand of, and no large
// file is ever kept in the repository.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// A format-1 MIDI file whose first track holds `longEvents` notes and is followed by
// `tracks` tracks of one note each: merged one event at a time from the start of the
// list, every short track walks the long one.
std::string LongTrackThenManyTracksMidi(int longEvents, int tracks);

// `levels` + 1 configuration files in `folder`, each sourcing the next twice (2^levels
// reads in all without a bound on the work), the last one naming one patch. Returns the
// path of the first.
std::string WriteFanOutConfig(const std::string& folder, int levels);

// A play list of `lines` lines in `folder` that includes itself twice and then names one
// file that exists, over and over. Returns its path.
std::string WriteDoublySelfIncludingPlayList(const std::string& folder, int lines);

// A play list of `names` names of one file that exists, included 2^`levels` times through
// lists that each include the next twice. Returns the path of the first list.
std::string WriteMultipliedPlayList(const std::string& folder, int names, int levels);

// A whole registry store of about `bytes` bytes whose one key has parts of one letter.
std::string ManyPartKeyStore(size_t bytes);

// A zip archive at `path` of `members` members "m<i>.pat" of a few bytes each.
bool WriteManyMemberArchive(const std::string& path, int members);

// A zip archive at `path` of `members` members "z<i>.pat" of `bytes` bytes each: `start`
// and then zeros, deflated once and stored as the same packed bytes under every name.
bool WriteZeroMembersArchive(const std::string& path, int members, uint32_t bytes,
                             const std::string& start = "");

// A configuration in `folder` naming members "<prefix><i>.pat" for `programs` programs.
std::string WriteProgramsNamingEach(const std::string& folder, const std::string& prefix, int programs);

// A configuration in `folder` of `dirs` "dir" lines to folders that do not exist, then
// tone bank 0 naming `missing` patches that exist nowhere. Returns its path.
std::string WriteMissingFoldersConfig(const std::string& folder, int dirs, int missing);

// Reads the configuration `cfg` with `folders` as the instrument folders, marks every entry
// it names and loads them, as the player does before a song that uses them all. Returns
// the number of entries not loaded; the caller frees the configuration.
int LoadEveryNamedInstrument(const std::string& cfg, const std::string& folders);
