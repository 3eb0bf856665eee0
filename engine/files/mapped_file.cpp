// Input files as read-only memory: disk files, archive members, the search path.
#include "engine/files/mapped_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/files/zip_archive.h"
#include "engine/runtime/runtime.h"
#include "platform/base/base.h"

VELMO_ENGINE_BEGIN

namespace {

struct SearchDirectory {
  const char* text;
  SearchDirectory* next;
};
SearchDirectory* searchDirectories;
std::string baseFolder;

bool TooLong(const std::string& path) {
  if (path.size() < PATH_MAX) return false;
  SetLastError(ErrorFromErrno(ENAMETOOLONG));
  return true;
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Not found and no such folder are the ordinary misses of a search; anything else
// (access, sharing, a name too long) is worth telling.
bool IsUnusualOpenError(uint32_t error) {
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_HANDLE;
}
}  // namespace

// What became of one archive member in this load: its unpacked view, or why there is none.
struct MemberOutcome {
  std::shared_ptr<const void> view;
  uint32_t size = 0;
  uint32_t error = 0;
};

// An archive opened once for the load, with its members by folded name.
struct ArchiveIndex {
  ZipArchive zip;
  std::unordered_map<std::string, unz64_file_pos> members;
  uint32_t error = 0;  // why the archive cannot be used, 0 when it can
};

struct MemberCache {
  std::unordered_map<std::string, MemberOutcome> members;
  std::unordered_map<std::string, std::unique_ptr<ArchiveIndex>> archives;
  uint64_t unpackedBytes = 0;
  bool unpackBudgetTold = false;
  std::unordered_map<std::string, bool> holdsArchive;  // folder on disk -> has a *Files.zip

  ArchiveIndex& Archive(const std::string& path) {
    std::unique_ptr<ArchiveIndex>& a = archives[path];
    if (!a) {
      a = std::make_unique<ArchiveIndex>();
      if (!a->zip.Open(path.c_str()) || !a->zip.BuildIndex(a->members)) {
        a->error = GetLastError();
        a->zip.Close();
      }
    }
    return *a;
  }
  // Views, oldest first: they are kept up to the size of one largest member, so that a
  // whole patch set in an archive is unpacked once without holding twice its size.
  std::deque<std::string> viewOrder;
  uint64_t viewBytes = 0;

  void Remember(const std::string& key, MemberOutcome outcome) {
    if (outcome.view) {
      viewOrder.push_back(key);
      viewBytes += outcome.size;
    }
    members[key] = std::move(outcome);
    while (viewBytes > kMaxArchiveMemberBytes && viewOrder.size() > 1) {
      auto old = members.find(viewOrder.front());
      viewBytes -= old->second.size;
      members.erase(old);
      viewOrder.pop_front();
    }
  }
};

int MappedFile::OpenDiskFile(const char* path) {
  std::string p = NormalizeSeparators(path);
  if (TooLong(p)) return 0;
  // Non-blocking, so that a FIFO of that name cannot hold the reader; regular files
  // ignore the flag.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int f = open(p.c_str(), kFlags);
  if (f < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    int missing = errno;
    std::string resolved = ResolvePathIgnoringCase(p);
    if (!resolved.empty() && resolved != p) {
      f = open(resolved.c_str(), kFlags);
      if (f >= 0) p = resolved;
    } else {
      errno = missing;
    }
  }
  if (f < 0) {
    SetLastErrorFromErrno();
    return 0;
  }
  struct stat st;
  if (fstat(f, &st) != 0) {
    SetLastErrorFromErrno();
    close(f);
    return 0;
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || uint64_t(st.st_size) > UINT32_MAX) {
    SetLastError(!S_ISREG(st.st_mode) ? ERROR_ACCESS_DENIED
                 : st.st_size <= 0    ? ERROR_FILE_INVALID
                                      : ERROR_FILE_TOO_LARGE);
    close(f);
    return 0;
  }
  // Read, not mapped: a file that another process shortens while it is read would kill a
  // mapping's reader with SIGBUS; read(2) sees the shorter file and the file fails.
  if (!MapAnonymous(uint32_t(st.st_size))) {
    const uint32_t error = GetLastError();
    close(f);
    SetLastError(error);
    return 0;
  }
  auto* bytes = const_cast<uint8_t*>(data);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(f, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const uint32_t error = n < 0 ? ErrorFromErrno(errno) : ERROR_FILE_INVALID;
      close(f);
      Close();
      SetLastError(error);
      return 0;
    }
    got += size_t(n);
  }
  close(f);
  mprotect(bytes, size, PROT_READ);
  anonymous = false;
  position = 0;
  fullPath = p;
  name = fullPath.c_str();
  return 1;
}

int MappedFile::MapAnonymous(uint32_t bytes) {
  if (bytes == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return 0;
  }
  void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) {
    SetLastErrorFromErrno();
    return 0;
  }
  data = static_cast<const uint8_t*>(view);
  size = bytes;
  anonymous = true;
  position = 0;
  return 1;
}

void MappedFile::UnpackMember(ZipArchive& zip, uint32_t bytes, MemberCache* cache, MemberOutcome* outcome) {
  if (acceptsStart && startBytes > 0 && bytes > startBytes) {
    // Only as much as it takes to tell: a member that is not what the reader reads is
    // never unpacked whole.
    std::vector<uint8_t> start(startBytes);
    if (!zip.ReadCurrentStart(start.data(), startBytes)) return;
    if (!acceptsStart(start.data(), start.size())) bytes = startBytes;
  }
  if (bytes > startBytes || !acceptsStart) {
    if (cache && cache->unpackedBytes + bytes > kMaxLoadUnpackedBytes) {
      if (!cache->unpackBudgetTold)
        Engine.Message(2, "%s: 一度の読み込みでアーカイブから展開できるのは %llu MB までです",
                       zip.Path().c_str(), static_cast<unsigned long long>(kMaxLoadUnpackedBytes >> 20));
      cache->unpackBudgetTold = true;
      SetLastError(ERROR_FILE_TOO_LARGE);
      return;
    }
    if (cache) cache->unpackedBytes += bytes;
  }
  if (!MapAnonymous(bytes)) return;
  auto* out = const_cast<uint8_t*>(data);
  const bool read =
      bytes == startBytes && acceptsStart ? zip.ReadCurrentStart(out, bytes) : zip.ReadCurrent(out, bytes);
  if (!read) {
    const uint32_t error = GetLastError();
    Close();
    SetLastError(error);
    return;
  }
  // The readers only read; keep the unpacked copy as read-only as a mapped file.
  mprotect(out, bytes, PROT_READ);
  outcome->size = bytes;
  if (cache)
    outcome->view = std::shared_ptr<const void>(
        data, [bytes](const void* view) { munmap(const_cast<void*>(view), bytes); });
}

FileLoadScope::FileLoadScope() = default;
FileLoadScope::~FileLoadScope() = default;

int MappedFile::OpenArchiveMember(const char* path) {
  std::string archivePath, member;
  if (!FindEnclosingArchive(path, archivePath, member)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  MemberCache* cache = ThreadScope<MemberCache>::Active();
  const std::string key = archivePath + '\n' + member;
  const MemberOutcome* known = nullptr;
  if (cache) {
    auto found = cache->members.find(key);
    if (found != cache->members.end()) known = &found->second;
  }
  MemberOutcome outcome;
  if (known) {
    outcome = *known;
  } else {
    ZipArchive local;
    ZipArchive* zip = &local;
    bool located = false;
    if (cache) {
      ArchiveIndex& archive = cache->Archive(archivePath);
      zip = &archive.zip;
      if (archive.error) {
        SetLastError(archive.error);
      } else {
        const auto found = archive.members.find(FoldMemberName(member));
        if (found == archive.members.end())
          SetLastError(ERROR_FILE_NOT_FOUND);
        else
          located = zip->GoTo(found->second);
      }
    } else {
      located = local.Open(archivePath.c_str()) && local.Locate(member);
    }
    uint32_t bytes = 0;
    if (located && (bytes = zip->CurrentPlausibleSize()) != 0) UnpackMember(*zip, bytes, cache, &outcome);
    if (!data) outcome.error = GetLastError();
    if (cache) cache->Remember(key, outcome);
  }
  if (outcome.size == 0) {
    // A fault of the member is told with the archive and the member's name.
    fullPath = archivePath + ": " + member;
    SetLastError(outcome.error);
    return 0;
  }
  if (outcome.view) {
    sharedView = outcome.view;
    data = static_cast<const uint8_t*>(sharedView.get());
    size = outcome.size;
    anonymous = true;
    position = 0;
  }
  fullPath = NormalizeSeparators(path);
  name = fullPath.c_str();
  return 1;
}

int MappedFile::OpenResolved(const char* asked) {
  std::string n = NormalizeSeparators(asked);
  // Without a base folder a relative name is taken from the current folder.
  fullPath = (IsAbsolutePath(n) || baseFolder.empty()) ? n : JoinFolder(baseFolder, n);
  if (TooLong(fullPath)) return 0;
  if (OpenDiskFile(fullPath.c_str())) return 1;
  const uint32_t diskError = GetLastError();
  const std::string tried = fullPath;
  if (OpenArchiveMember(tried.c_str())) return 1;
  const uint32_t archiveError = GetLastError();
  Close();
  // A name that is merely missing on disk but whose archive member is damaged, encrypted
  // or of an unknown kind is reported with that cause; otherwise the disk's answer is the
  // one told, as the archive is only where else the file might be.
  if (IsUnusualOpenError(diskError) || !IsUnusualOpenError(archiveError)) {
    fullPath = tried;
    SetLastError(diskError);
  }
  return 0;
}

int MappedFile::OpenOnSearchPath(const char* asked, int reportLevel) {
  Close();
  name = asked;
  if (!asked || !*asked) {
    Engine.Message(2, "ファイル名がありません");
    return 0;
  }
  auto reportUnusual = [&]() {
    uint32_t error = GetLastError();
    if (reportLevel < 1 || !IsUnusualOpenError(error)) return false;
    Engine.Message(2, "%s ファイルオープンエラー : %d", fullPath.c_str(), int(error));
    return true;
  };
  if (OpenResolved(asked)) return 1;
  if (reportUnusual()) return 0;
  std::string n = NormalizeSeparators(asked);
  if (!IsAbsolutePath(n)) {
    for (SearchDirectory* d = searchDirectories; d; d = d->next) {
      std::string path = JoinFolder(d->text, n);
      if (OpenResolved(path.c_str())) return 1;
      if (reportUnusual()) return 0;
    }
  }
  if (reportLevel >= 2) Engine.Message(2, "%s ファイルオープンエラー : %d", asked, int(GetLastError()));
  return 0;
}

void MappedFile::Close() {
  if (sharedView)
    sharedView.reset();
  else if (data)
    munmap(const_cast<uint8_t*>(data), size);
  if (fd >= 0) close(fd);
  data = nullptr;
  fd = -1;
  size = 0;
  position = 0;
  anonymous = false;
}

int FindEnclosingArchive(const char* path, std::string& archivePath, std::string& memberName) {
  std::string p = NormalizeSeparators(path ? path : "");
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return 0;
  size_t dot = p.rfind('.');
  if (dot == std::string::npos || dot < slash) return 0;
  const std::string archiveName = p.substr(dot) + "Files.zip";
  std::string folder = p.substr(0, slash);
  for (;;) {
    std::string candidate = folder + '/' + archiveName;
    if (candidate.size() < PATH_MAX) {
      // The nearest archive that exists is the only one asked, whatever it holds.
      std::string found = ResolvePathIgnoringCase(candidate);
      if (!found.empty()) {
        archivePath = found;
        memberName = p.substr(folder.size() + 1);
        return 1;
      }
    }
    size_t cut = folder.rfind('/');
    if (cut == std::string::npos) return 0;
    folder.resize(cut);
  }
}

namespace {
// Whether the folder on disk holds an archive of the kind the archive rule looks for.
bool HoldsArchive(const std::string& folder) {
  MemberCache* cache = ThreadScope<MemberCache>::Active();
  if (cache) {
    const auto known = cache->holdsArchive.find(folder);
    if (known != cache->holdsArchive.end()) return known->second;
  }
  bool holds = false;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const size_t n = std::strlen(e->d_name);
      if (e->d_name[0] == '.' && n > 10 && strcasecmp(e->d_name + n - 9, "Files.zip") == 0) {
        holds = true;
        break;
      }
    }
    closedir(d);
  }
  if (cache) cache->holdsArchive[folder] = holds;
  return holds;
}
}  // namespace

bool SearchFolderCanHoldFiles(const char* folder) {
  std::string n = NormalizeSeparators(folder ? folder : "");
  if (n.empty()) return true;
  std::string p = (IsAbsolutePath(n) || baseFolder.empty()) ? n : JoinFolder(baseFolder, n);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (TooLong(p)) return false;
  const std::string onDisk = ResolvePathIgnoringCase(p);
  struct stat st {};
  if (!onDisk.empty()) return stat(onDisk.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // Not on disk: only an archive in a folder above can hold what is named under it.
  for (size_t cut = p.rfind('/'); cut != std::string::npos && cut > 0; cut = p.rfind('/', cut - 1)) {
    const std::string above = ResolvePathIgnoringCase(p.substr(0, cut));
    if (!above.empty() && HoldsArchive(above)) return true;
  }
  return HoldsArchive("/");
}

int FileExistsOrArchived(const char* path, int checkMember) {
  std::string p = NormalizeSeparators(path ? path : "");
  if (p.empty() || TooLong(p)) return 0;
  if (!ResolvePathIgnoringCase(p).empty()) return 1;
  std::string archivePath, member;
  if (!FindEnclosingArchive(p.c_str(), archivePath, member)) return 0;
  if (!checkMember) return 1;
  if (MemberCache* cache = ThreadScope<MemberCache>::Active()) {
    const ArchiveIndex& archive = cache->Archive(archivePath);
    return !archive.error && archive.members.count(FoldMemberName(member)) ? 1 : 0;
  }
  ZipArchive zip;
  return zip.Open(archivePath.c_str()) && zip.Locate(member) ? 1 : 0;
}

void PushSearchDirectory(const char* folder, size_t length) {
  std::string text = NormalizeSeparators(std::string_view(folder, length));
  // Node and text in one block, as the list is walked far more often than it changes.
  auto* node = static_cast<SearchDirectory*>(MemAllocReported(sizeof(SearchDirectory) + text.size() + 1));
  if (!node) return;
  char* copy = reinterpret_cast<char*>(node + 1);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  node->text = copy;
  node->next = searchDirectories;
  searchDirectories = node;
}

void AddSearchDirectories(const char* list) {
  if (!list) return;
  for (;;) {
    const char* end = std::strchr(list, ';');
    if (!end) {
      PushSearchDirectory(list, std::strlen(list));
      return;
    }
    PushSearchDirectory(list, size_t(end - list));
    list = end + 1;
  }
}

void ClearSearchDirectories() {
  while (SearchDirectory* d = searchDirectories) {
    searchDirectories = d->next;
    MemFree(d);
  }
}

void SetBaseFolder(const char* folder) { baseFolder = NormalizeSeparators(folder ? folder : ""); }

VELMO_ENGINE_END
