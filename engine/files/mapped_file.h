// Read-only byte views of input files: a disk file mapped whole, or a member of the zip
// archive named after the file's extension, unpacked into anonymous memory. Opened by
// name along the search path. One MappedFile belongs to one thread; the search path and
// the base folder are written only while no song plays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/build_traits.h"
#include "platform/base/base.h"

VELMO_ENGINE_BEGIN

struct MemberCache;
struct MemberOutcome;
class ZipArchive;

struct MappedFile {
  const char* name = nullptr;  // as asked; after a successful open the full path below
  int fd = -1;
  uint32_t size = 0;
  bool anonymous = false;  // data is an anonymous mapping (archive member)
  const uint8_t* data = nullptr;
  uint32_t position = 0;
  std::string fullPath;  // after a failure: the last path tried
  // An archive member unpacked once for the whole load is shared, not unmapped here.
  std::shared_ptr<const void> sharedView;
  // Set by a reader that knows how its files begin: an archive member whose first
  // startBytes bytes it does not accept is not unpacked further, and the file opened holds
  // just those bytes, for the reader to refuse with its own message.
  bool (*acceptsStart)(const uint8_t* bytes, size_t size) = nullptr;
  uint32_t startBytes = 0;

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { Close(); }

  int OpenDiskFile(const char* path);
  int MapAnonymous(uint32_t bytes);
  int OpenArchiveMember(const char* path);
  int OpenResolved(const char* name);
  // levels: 0 silent, 1 report unusual open errors, 2 also report a missing file.
  int OpenOnSearchPath(const char* name, int reportLevel);
  void Close();
  // Unpacks the located member of `bytes` bytes into this file (within the load's budget
  // when a cache is given), as outcome.
  void UnpackMember(ZipArchive& zip, uint32_t bytes, MemberCache* cache, MemberOutcome* outcome);

  // Reader helpers: a read at or past the size yields nothing.
  bool AtEnd() const { return position >= size; }
  int ReadByte() { return position < size ? data[position++] : -1; }
};

// Archive members are unpacked whole; larger ones are not opened.
constexpr uint32_t kMaxArchiveMemberBytes = 256u << 20;
// The bytes one load (a configuration read, one pass of instrument loading) unpacks from
// archives at most; a whole patch set of the largest kind unpacks to a few hundred MB.
constexpr uint64_t kMaxLoadUnpackedBytes = 1ull << 30;

// For the length of one load on this thread (a configuration read, one pass of instrument
// loading): each folder is listed once, each archive member is unpacked once and shared
// by every open of it, and a member that could not be had fails again at once, with the
// same cause. Scopes nest; the outermost one holds the caches. Changes on disk during the
// load are not seen. Each archive's directory is read once, into an index by name.
class FileLoadScope {
 public:
  FileLoadScope();
  ~FileLoadScope();

 private:
  DirectoryListingScope listings_;
  ThreadScope<MemberCache> members_;
};

// The archive that would hold path ("<folder>/.<ext>Files.zip" in the file's folder or the
// nearest parent that has one) and the member name relative to the archive's folder.
int FindEnclosingArchive(const char* path, std::string& archivePath, std::string& memberName);
// 1 when anything exists under path; else, when an enclosing archive exists, 1 without
// checkMember, and with it 1 only when the archive holds the member.
int FileExistsOrArchived(const char* path, int checkMember);
// Splits list at every ';' and pushes each piece (an empty one too); the folder added
// last is searched first.
void AddSearchDirectories(const char* list);
void PushSearchDirectory(const char* folder, size_t length);
// Whether files can be found under a search folder: it exists (relative ones are taken
// from the base folder), or a folder above it holds an archive whose members may lie
// under it. An empty folder (the root) always can.
bool SearchFolderCanHoldFiles(const char* folder);
void ClearSearchDirectories();
// The folder against which relative names are tried first; set once at engine start.
void SetBaseFolder(const char* folder);

VELMO_ENGINE_END
