// Reading and writing play-list files.
#include "engine/files/play_list_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/files/mapped_file.h"
#include "engine/files/zip_archive.h"
#include "platform/base/base.h"

VELMO_ENGINE_BEGIN

const char kCorvanePlayListHeader[] = "#\n# Corvane 演奏リスト\n#\n\n";
const char kOndrelPlayListHeader[] = "#\n# Ondrel 演奏リスト\n#\n\n";
const char kTambrinPlayListHeader[] = "#\n# Tambrin 演奏リスト\n#\n\n";

namespace {
// Per thread, since each program's lists belong to the thread that loads them.
thread_local int loadNesting;
thread_local int opensLeft;
thread_local bool budgetReported;
thread_local int entriesLeft;
// The lists being read, by device and inode: one that includes a list already open
// further up reads it once, not once per level.
thread_local std::vector<std::pair<dev_t, ino_t>> openLists;

bool OutOfEntries(const char* path) {
  if (entriesLeft > 0) return false;
  if (!budgetReported)
    Engine.Message(1, "%s: 演奏リストの項目が多すぎます (%d 項目まで)", path, kMaxPlayListEntries);
  budgetReported = true;
  return true;
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

bool StartsWithIncludeKeyword(const char* line) {
  static const char kKeyword[] = "#include";
  for (int i = 0; i < 8; ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kKeyword[i]) return false;
  }
  return line[8] == ' ' || line[8] == '\t';
}

// A name from a list: '\' is a separator, and a relative one lies in the list's folder.
std::string PlaceBehindFolder(const std::string& folder, const char* name) {
  std::string n = NormalizeSeparators(name);
  return IsAbsolutePath(n) ? n : folder + n;
}

int AddIfNew(StringList* list, const std::string& entry) {
  int before = list->count;
  list->Add(entry.c_str());
  if (list->count == before) return 0;
  --entriesLeft;
  return 1;
}

int ReadPlayList(StringList* list, const char* path, int depth) {
  int archived = ExpandArchivePlayList(path, list);
  if (archived >= 0) return archived;

  std::string p = NormalizeSeparators(path);
  if (p.empty() || p.size() >= PATH_MAX) return 0;
  std::string onDisk = ResolvePathIgnoringCase(p);
  TextFile file;
  if (!file.Open(onDisk.empty() ? p.c_str() : onDisk.c_str(), kTextRead)) return 0;

  struct stat st {};
  if (fstat(file.fd, &st) == 0) {
    for (const auto& [dev, ino] : openLists)
      if (dev == st.st_dev && ino == st.st_ino) return 0;
  }
  openLists.emplace_back(st.st_dev, st.st_ino);
  struct Pop {
    ~Pop() { openLists.pop_back(); }
  } pop;

  std::string full = NormalizeSeparators(file.GetPath()[0] ? file.GetPath() : p.c_str());
  std::string folder = full.substr(0, full.rfind('/') + 1);

  // A line is one name at most, and no name is longer than PATH_MAX; a longer line
  // cannot name a file and is refused whole, so that no part of it is taken for a name
  // or an include.
  std::string buffer(PATH_MAX + 1, '\0');
  int added = 0;
  for (int lineNumber = 1; !OutOfEntries(full.c_str()); ++lineNumber) {
    int more = file.ReadLine(buffer.data(), buffer.size());
    char* line = buffer.data();
    size_t length = std::strlen(line);
    if (file.lineTooLong) {
      Engine.Message(1, "%s: %d 行: 行が長すぎます", full.c_str(), lineNumber);
    } else if (length < PATH_MAX) {
      while (IsControl(*line) && *line) ++line, --length;
      while (length > 0 && IsControl(line[length - 1])) line[--length] = '\0';
      if (length > 0) {
        if (line[0] == '#') {
          if (StartsWithIncludeKeyword(line)) {
            const char* name = line + 9;
            while (*name && IsControl(*name)) ++name;
            if (*name && depth > 0)
              added += LoadPlayListFile(list, PlaceBehindFolder(folder, name).c_str(), depth - 1);
          }
        } else {
          std::string entry = PlaceBehindFolder(folder, line);
          if (FileExistsOrArchived(entry.c_str(), 0)) added += AddIfNew(list, entry);
        }
      }
    }
    if (!more) break;
  }
  file.Close();
  return added;
}
}  // namespace

int LoadPlayListFile(StringList* list, const char* path, int depth) {
  if (!list || !path) return 0;
  if (loadNesting == 0) {
    opensLeft = kMaxPlayListOpens;
    entriesLeft = kMaxPlayListEntries;
    budgetReported = false;
  }
  if (opensLeft <= 0) {
    if (!budgetReported) Engine.Message(1, "%s: 演奏リストの読み込みでループしている可能性があります", path);
    budgetReported = true;
    return 0;
  }
  --opensLeft;
  // A list and the lists it includes are checked name by name against folders that are
  // listed once for the whole load.
  DirectoryListingScope listings;
  ++loadNesting;
  int added = ReadPlayList(list, path, depth);
  --loadNesting;
  return added;
}

std::vector<std::string> SongsNamedBy(const std::string& path) {
  char start[4] = {};
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    const size_t n = std::fread(start, 1, sizeof start, f);
    std::fclose(f);
    if (n == sizeof start && std::memcmp(start, "MThd", 4) == 0) return {path};
  }
  StringList entries;
  LoadPlayListFile(&entries, path.c_str(), kPlayListIncludeDepth);
  std::vector<std::string> songs;
  songs.reserve(size_t(entries.count));
  for (int i = 0; i < entries.count; ++i)
    if (entries.items[i]) songs.emplace_back(entries.items[i]);
  entries.Clear();
  if (songs.empty()) songs.push_back(path);
  return songs;
}

int ExpandArchivePlayList(const char* path, StringList* list) {
  std::string p = NormalizeSeparators(path ? path : "");
  size_t slash = p.rfind('/');
  std::string fileName = p.substr(slash == std::string::npos ? 0 : slash + 1);
  if (fileName.size() != 13 || strncasecmp(fileName.c_str(), ".MidFiles.zip", 13) != 0) return -1;

  std::string onDisk = ResolvePathIgnoringCase(p);
  ZipArchive zip;
  if (onDisk.empty() || !zip.Open(onDisk.c_str())) return 0;
  std::string folder = onDisk.substr(0, onDisk.rfind('/') + 1);
  int members = 0;
  std::string name;
  uint64_t packed, size;
  int method;
  bool encrypted;
  for (bool more = zip.First(); more; more = zip.Next()) {
    if (!zip.Current(name, packed, size, method, encrypted)) break;
    if (loadNesting > 0 && OutOfEntries(onDisk.c_str())) break;
    list->Add((folder + name).c_str());
    --entriesLeft;
    ++members;
  }
  return members;
}

int StringList::SaveToFile(const char* path, const char* header) const {
  TextFile file;
  if (!file.Open(path, kTextWrite | kTextCreate)) return -1;
  if (header) file.WriteText(header);
  for (int i = 0; i < count; ++i) {
    if (items[i]) file.WriteText(items[i]);
    file.WriteText("\n");
  }
  // A full disk or a quota shows as a short write, or only when the data is flushed at close.
  const bool written = !file.writeFailed;
  if (!file.Close() || !written) return -1;
  return count;
}

VELMO_ENGINE_END
