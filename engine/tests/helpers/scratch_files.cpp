/*
 * Gives tests real files to work on: a temporary folder removed with its object, zip archives
 * whose headers can be made to disagree with their data, and checks of how a save behaves under a
 * given umask or file size limit. WriteZip lets minizip write the archive and then, if a method is
 * declared, reads the file back and changes its header bytes. The runtime folder variable, the
 * umask and the size limit belong to the whole process, so other threads see them too.
 */
#include "engine/tests/helpers/scratch_files.h"

#include <minizip/zip.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "velmo-test-XXXXXX").string();
  // mkdtemp fills in the X characters in place and returns null on failure; path_ then stays empty
  // and the destructor removes nothing.
  if (char* made = mkdtemp(pattern.data())) path_ = made;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& relative, const std::string& bytes) const {
  fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete when its
  // path is returned.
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
  // Replacing the permissions leaves access to the owner alone, as a runtime folder is expected to
  // have, whatever the umask gave it.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return folder;
}

namespace {
// Raw deflate, as a zip member holds it.
std::string Deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits leave out the zlib header and trailer.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single deflate call with Z_FINISH complete the stream.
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
    // Only raw mode takes the size and CRC from the caller; otherwise minizip computes them. In
    // exchange the data must arrive already compressed.
    const bool raw = m.declaredSize || m.declaredCrc;
    zip_fileinfo info{};
    // Version 2.0 made on MS-DOS, unless a Unix mode is to be recorded.
    uLong madeBy = 20;
    if (m.unixMode) {
      // The upper byte names the system, 3 for Unix, and the mode sits in the upper half of the
      // external attributes: 0100644 becomes 81A40000 hex.
      madeBy = 3 << 8 | 20;
      info.external_fa = uLong(*m.unixMode) << 16;
    }
    // The last flag only marks the member as encrypted; with a null password its data is written
    // plain.
    if (zipOpenNewFileInZip4_64(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                nullptr, 0, madeBy, m.encryptedFlag ? 1 : 0, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    std::string bytes = raw && !m.stored ? Deflate(m.data) : m.data;
    if (!bytes.empty()) zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
    if (raw) {
      // A zip CRC covers the uncompressed data, so it is taken from m.data and not from the
      // deflated bytes.
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size()));
      zipCloseFileInZipRaw64(zip, m.declaredSize.value_or(m.data.size()), m.declaredCrc.value_or(crc));
    } else {
      zipCloseFileInZip(zip);
    }
  }
  zipClose(zip, nullptr);
  bool patch = false;
  for (const ZipMember& m : members) patch = patch || m.declaredMethod;
  if (ok && patch) {
    // minizip writes only the methods it knows: put the declared one into the n-th local
    // header (offset 8) and the n-th directory entry (offset 10).
    std::string image = ReadWholeFile(path);
    // Pairs the n-th signature found with the n-th member, so undeclared members must be stepped
    // over too, and member data must not contain a signature itself. The method is stored low byte
    // first.
    auto setMethod = [&](const char* signature, size_t offset) {
      size_t at = 0;
      for (const ZipMember& m : members) {
        at = image.find(signature, at, 4);
        if (at == std::string::npos) return;
        if (m.declaredMethod) {
          image[at + offset] = char(*m.declaredMethod & 0xFF);
          image[at + offset + 1] = char(*m.declaredMethod >> 8);
        }
        at += 4;
      }
    };
    setMethod("PK\3\4", 8);
    setMethod("PK\1\2", 10);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
  }
  return ok;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each row has a name, the umask, the mode of the file beforehand (-1 for none) and the expected
// mode. A new file gets 0666 without the umask bits, so 027 gives 0640; a replaced file keeps its
// 0640, although 077 would make a new one 0600.
const SavedModeCase kSavedModeCases[3] = {
    {"new file, umask 022", 022, -1, 0644},
    {"new file, umask 027", 027, -1, 0640},
    {"file of mode 0640 replaced, umask 077", 077, 0640, 0640},
};

int ModeAfterSave(const SavedModeCase& c, const std::string& path, const std::string& content,
                  const std::function<bool()>& save) {
  // A leftover file would pass its old mode on to the case.
  unlink(path.c_str());
  if (c.before >= 0) {
    std::ofstream(path, std::ios::binary) << content;
    // Set explicitly, because the mode at creation depends on the current umask.
    if (chmod(path.c_str(), mode_t(c.before)) != 0) return -1;
  }
  const mode_t saved = umask(mode_t(c.mask));
  const bool ok = save();
  umask(saved);
  struct stat st;
  if (!ok || stat(path.c_str(), &st) != 0) return -1;
  // Drops the file type bits and keeps permissions, set-id and sticky bits; -1 stands for any
  // failure.
  return int(st.st_mode & 07777);
}

void WithFileSizeLimit(unsigned long bytes, const std::function<void()>& run) {
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  // Only the soft limit is lowered, as an unprivileged process could not raise the hard one again.
  small.rlim_cur = bytes;
  // Ignored, the signal no longer ends the process and the write fails with an error instead. It
  // is ignored before the limit drops and restored after the limit is back.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  run();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
}
