#include "engine/tests/helpers/scratch_files.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "velmo-test-XXXXXX").string();
  if (char* made = mkdtemp(pattern.data())) path_ = made;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& relative, const std::string& bytes) const {
  fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << bytes;
  return full.string();
}

std::string ScratchFolder::MakeFolder(const std::string& relative) const {
  fs::path full = fs::path(path_) / relative;
  fs::create_directories(full);
  return full.string();
}

std::string ScratchFolder::UseAsRuntimeFolder(const std::string& relative) const {
  const std::string folder = MakeFolder(relative);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return folder;
}

namespace {
// Raw deflate, as a zip member holds it.
std::string Deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
}  // namespace

bool WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  fs::create_directories(fs::path(path).parent_path());
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const ZipMember& m : members) {
    const int method = m.stored ? 0 : Z_DEFLATED;
    const bool raw = m.declaredSize || m.declaredCrc;
    zip_fileinfo info{};
    if (zipOpenNewFileInZip2_64(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                Z_DEFAULT_COMPRESSION, raw ? 1 : 0, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    std::string bytes = raw && !m.stored ? Deflate(m.data) : m.data;
    if (!bytes.empty()) zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
    if (raw) {
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size()));
      zipCloseFileInZipRaw64(zip, m.declaredSize.value_or(m.data.size()), m.declaredCrc.value_or(crc));
    } else {
      zipCloseFileInZip(zip);
    }
  }
  zipClose(zip, nullptr);
  return ok;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
