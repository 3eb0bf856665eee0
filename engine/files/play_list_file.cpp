// Reading and writing play-list files.
#include "engine/files/play_list_file.h"

#include <climits>
#include <cstring>
#include <string>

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
  return list->count > before ? 1 : 0;
}

int ReadPlayList(StringList* list, const char* path, int depth) {
  int archived = ExpandArchivePlayList(path, list);
  if (archived >= 0) return archived;

  std::string p = NormalizeSeparators(path);
  if (p.empty() || p.size() >= PATH_MAX) return 0;
  std::string onDisk = ResolvePathIgnoringCase(p);
  TextFile file;
  if (!file.Open(onDisk.empty() ? p.c_str() : onDisk.c_str(), kTextRead)) return 0;

  std::string full = NormalizeSeparators(file.GetPath()[0] ? file.GetPath() : p.c_str());
  std::string folder = full.substr(0, full.rfind('/') + 1);

  // A line is one name at most, and no name is longer than PATH_MAX; a longer line
  // cannot name a file and is refused whole, so that no part of it is taken for a name
  // or an include.
  std::string buffer(PATH_MAX + 1, '\0');
  int added = 0;
  for (int lineNumber = 1;; ++lineNumber) {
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
    list->Add((folder + name).c_str());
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
