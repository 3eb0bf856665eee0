// Read-only byte views of input files: a disk file mapped whole, or a member of the zip
// archive named after the file's extension, unpacked into anonymous memory. Opened by
// name along the search path. One MappedFile belongs to one thread.
#pragma once
#include <cstdint>
#include <string>

struct MappedFile {
  const char* name = nullptr;  // as asked; after a successful open the full path below
  int fd = -1;
  uint32_t size = 0;
  bool anonymous = false;  // data is an anonymous mapping (archive member)
  const uint8_t* data = nullptr;
  uint32_t position = 0;
  std::string fullPath;

  int OpenDiskFile(const char* path);
  int MapAnonymous(uint32_t bytes);
  int OpenArchiveMember(const char* path);
  int OpenResolved(const char* name);
  // levels: 0 silent, 1 report unusual open errors, 2 also report a missing file.
  int OpenOnSearchPath(const char* name, int reportLevel);
  void Close();
  ~MappedFile() { Close(); }

  // Reader helpers: a read at or past the size yields nothing.
  bool AtEnd() const { return position >= size; }
  int ReadByte() { return position < size ? data[position++] : -1; }
};

int FindEnclosingArchive(const char* path, std::string& archivePath, std::string& memberName);
int FileExistsOrArchived(const char* path, int checkMember);
void AddSearchDirectories(const char* list);
void ClearSearchDirectories();
// The folder against which relative names are tried first; set once at engine start.
void SetBaseFolder(const char* folder);
