// Reading zip archives through minizip: member names, lookup ignoring case and unpacking
// one member whole. A ZipArchive belongs to one thread. Every failing call leaves its
// cause as the thread's last error: ERROR_FILE_NOT_FOUND for a member that is not there,
// ERROR_FILE_CORRUPT for an archive or sizes that cannot be read or believed, ERROR_CRC
// for bad data or checksum, ERROR_ACCESS_DENIED for an encrypted member or one that is a
// link or a device, ERROR_NOT_SUPPORTED for a method other than stored or deflated.
#pragma once
#include <minizip/unzip.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

// A member name as the suite uses it: '\' becomes '/', a drive prefix, leading slashes and
// ".." parts are dropped, so a name never leaves the archive's folder.
std::string CleanMemberName(const char* raw);
// A name with its ASCII letters in small letters, multibyte characters unchanged: names
// that are equal ignoring case have equal folded forms.
std::string FoldMemberName(const std::string& name);

class ZipArchive {
 public:
  ZipArchive() = default;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive() { Close(); }

  // Opens a regular file as an archive; false when it is none.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return zip_ != nullptr; }
  const std::string& Path() const { return path_; }

  // Walks the members in archive order; false when there is no (further) member.
  bool First();
  bool Next();
  // The current member's cleaned name and its declared sizes.
  bool Current(std::string& name, uint64_t& packedSize, uint64_t& size, int& method, bool& encrypted);

  // Makes the member whose cleaned name equals name (ignoring ASCII case) the current one.
  bool Locate(const std::string& name);
  // Every member's place by its cleaned name folded as Locate compares names (the first
  // of equal names wins), read in one walk of the central directory; false when the
  // directory cannot be walked.
  bool BuildIndex(std::unordered_map<std::string, unz64_file_pos>& index);
  bool GoTo(const unz64_file_pos& place);
  // The unpacked size of the current member when it can be believed: a plain file, not
  // empty, not encrypted, stored or deflated, within kMaxArchiveMemberBytes and within
  // what its packed bytes in this archive can give. 0 otherwise.
  uint32_t CurrentPlausibleSize();
  // Unpacks the current member into out; true only when exactly size bytes came out and
  // their checksum holds.
  bool ReadCurrent(uint8_t* out, uint32_t size);
  // The first n bytes of the current member, without the checksum that needs all of it.
  bool ReadCurrentStart(uint8_t* out, uint32_t n);

 private:
  bool CurrentInfo(unz_file_info64& info, std::string* name);

  unzFile zip_ = nullptr;
  uint64_t archiveBytes_ = 0;
  std::string path_;
};

VELMO_ENGINE_END
