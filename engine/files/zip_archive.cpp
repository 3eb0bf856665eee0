// Zip archives through minizip over zlib's inflate.
#include "engine/files/zip_archive.h"

#include <sys/stat.h>

#include <vector>

#include "engine/core/build_traits.h"
#include "engine/files/mapped_file.h"
#include "platform/base/base.h"

VELMO_ENGINE_BEGIN

namespace {
// Deflate cannot expand data by more than about 1032 to 1; a member that claims more lies.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr int kStored = 0, kDeflated = 8;
constexpr unsigned kMadeOnUnix = 3;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// ASCII letters match in either case; multibyte characters only byte for byte, so a
// trail byte that happens to look like a letter is never folded.
bool EqualIgnoringCase(const char* a, const char* b) {
  while (*a && *b) {
    size_t n = CharLength(a);
    if (n == 1) {
      if (FoldAscii(*a) != FoldAscii(*b)) return false;
    } else {
      for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    }
    a += n;
    b += n;
  }
  return *a == *b;
}
}  // namespace

std::string FoldMemberName(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size();) {
    const size_t n = CharLength(out.c_str() + i);
    if (n == 1) out[i] = FoldAscii(out[i]);
    i += n ? n : 1;
  }
  return out;
}

std::string CleanMemberName(const char* raw) {
  std::string s = NormalizeSeparators(raw ? raw : "");
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
    s.erase(0, 2);
  std::string out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string_view part(s.data() + start, end - start);
    if (part != "..") {
      out.append(part);
      if (end < s.size()) out += '/';
    }
    start = end + 1;
  }
  size_t lead = out.find_first_not_of('/');
  out.erase(0, lead == std::string::npos ? out.size() : lead);
  return out;
}

bool ZipArchive::Open(const char* path) {
  Close();
  struct stat st;
  if (stat(path, &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  // A FIFO or a device named like an archive would block or never end.
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  archiveBytes_ = uint64_t(st.st_size);
  path_ = path;
  zip_ = unzOpen64(path);
  if (!zip_) SetLastError(ERROR_FILE_CORRUPT);
  return zip_ != nullptr;
}

void ZipArchive::Close() {
  if (zip_) unzClose(zip_);
  zip_ = nullptr;
}

bool ZipArchive::First() { return zip_ && unzGoToFirstFile(zip_) == UNZ_OK; }
bool ZipArchive::Next() { return zip_ && unzGoToNextFile(zip_) == UNZ_OK; }

bool ZipArchive::CurrentInfo(unz_file_info64& info, std::string* name) {
  if (!zip_ || unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  if (!name) return true;
  std::vector<char> raw(size_t(info.size_filename) + 1, '\0');
  if (unzGetCurrentFileInfo64(zip_, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  raw.back() = '\0';
  *name = CleanMemberName(raw.data());
  return true;
}

bool ZipArchive::Current(std::string& name, uint64_t& packedSize, uint64_t& size, int& method,
                         bool& encrypted) {
  unz_file_info64 info;
  if (!CurrentInfo(info, &name)) return false;
  packedSize = info.compressed_size;
  size = info.uncompressed_size;
  method = int(info.compression_method);
  encrypted = (info.flag & 1) != 0;
  return true;
}

bool ZipArchive::Locate(const std::string& wanted) {
  std::string name;
  unz_file_info64 info;
  for (bool more = First(); more; more = Next()) {
    if (CurrentInfo(info, &name) && EqualIgnoringCase(name.c_str(), wanted.c_str())) return true;
  }
  SetLastError(zip_ ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE);
  return false;
}

bool ZipArchive::BuildIndex(std::unordered_map<std::string, unz64_file_pos>& index) {
  index.clear();
  std::string name;
  unz_file_info64 info;
  int walked = zip_ ? unzGoToFirstFile(zip_) : UNZ_PARAMERROR;
  for (; walked == UNZ_OK; walked = unzGoToNextFile(zip_)) {
    unz64_file_pos place;
    if (!CurrentInfo(info, &name) || unzGetFilePos64(zip_, &place) != UNZ_OK) {
      walked = UNZ_BADZIPFILE;
      break;
    }
    index.try_emplace(FoldMemberName(name), place);
  }
  if (walked == UNZ_OK || walked == UNZ_END_OF_LIST_OF_FILE) return true;
  SetLastError(ERROR_FILE_CORRUPT);
  return false;
}

bool ZipArchive::GoTo(const unz64_file_pos& place) {
  unz64_file_pos copy = place;
  if (zip_ && unzGoToFilePos64(zip_, &copy) == UNZ_OK) return true;
  SetLastError(ERROR_FILE_CORRUPT);
  return false;
}

bool ZipArchive::ReadCurrentStart(uint8_t* out, uint32_t n) {
  if (!zip_ || unzOpenCurrentFile(zip_) != UNZ_OK) {
    SetLastError(ERROR_FILE_CORRUPT);
    return false;
  }
  uint32_t total = 0;
  while (total < n) {
    const int got = unzReadCurrentFile(zip_, out + total, n - total);
    if (got <= 0) break;
    total += uint32_t(got);
  }
  unzCloseCurrentFile(zip_);
  if (total == n) return true;
  SetLastError(ERROR_CRC);
  return false;
}

uint32_t ZipArchive::CurrentPlausibleSize() {
  unz_file_info64 info;
  if (!CurrentInfo(info, nullptr)) {
    SetLastError(ERROR_FILE_CORRUPT);
    return 0;
  }
  const uint64_t size = info.uncompressed_size, packed = info.compressed_size;
  const int method = int(info.compression_method);
  // Archives made on Unix keep the file's mode in the upper half of the attributes; a
  // link or a device is never read through, nor its target's name taken for data.
  const uint32_t unixMode = uint32_t(info.external_fa >> 16) & S_IFMT;
  const bool madeOnUnix = (info.version >> 8) == kMadeOnUnix;
  uint32_t fault = 0;
  if ((info.flag & 1) != 0 || (madeOnUnix && unixMode != 0 && unixMode != S_IFREG))
    fault = ERROR_ACCESS_DENIED;
  else if (method != kStored && method != kDeflated)
    fault = ERROR_NOT_SUPPORTED;
  else if (size == 0)
    fault = ERROR_FILE_INVALID;
  else if (size > kMaxArchiveMemberBytes)
    fault = ERROR_FILE_TOO_LARGE;
  else if (packed > archiveBytes_ || (method == kStored && size != packed) ||
           (method == kDeflated && size > packed * kMaxDeflateRatio + 64))
    fault = ERROR_FILE_CORRUPT;
  if (fault) {
    SetLastError(fault);
    return 0;
  }
  return uint32_t(size);
}

bool ZipArchive::ReadCurrent(uint8_t* out, uint32_t size) {
  if (!zip_ || unzOpenCurrentFile(zip_) != UNZ_OK) {
    SetLastError(ERROR_FILE_CORRUPT);
    return false;
  }
  uint32_t total = 0;
  int failure = 0;
  while (total < size) {
    unsigned chunk = size - total > (1u << 24) ? (1u << 24) : size - total;
    int n = unzReadCurrentFile(zip_, out + total, chunk);
    if (n < 0) failure = n;
    if (n <= 0) break;
    total += uint32_t(n);
  }
  // Closing checks the checksum once every declared byte was read.
  const int closed = unzCloseCurrentFile(zip_);
  if (!failure && total == size && closed == UNZ_OK) return true;
  // Bad deflate data and a wrong checksum are both the data error; running short of the
  // declared size means the sizes lie or the archive was cut.
  if (failure == Z_DATA_ERROR || failure == UNZ_CRCERROR || (!failure && total == size))
    SetLastError(ERROR_CRC);
  else if (failure == UNZ_ERRNO)
    SetLastError(ERROR_GEN_FAILURE);
  else
    SetLastError(ERROR_FILE_CORRUPT);
  return false;
}

VELMO_ENGINE_END
