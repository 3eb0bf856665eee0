// RIFF file I/O: one position-based stream over a disk file or a memory block, and the chunk
// walk over it. Every size read from the data is checked against the stream and the parent
// chunk before it is believed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/multimedia/multimedia.h"

// The stream behind an HMMIO. An fd of 0 or more means a disk file, otherwise block is used; the
// block stays the caller's and must outlive the handle. The position is kept here alone, as pread
// and pwrite do not move the descriptor's own.
struct MmioFile {
  int fd = -1;            // a disk file
  char* block = nullptr;  // a memory file: the caller's bytes
  int64_t blockSize = 0;
  int64_t position = 0;
  bool writable = false;

  ~MmioFile() {
    if (fd >= 0) ::close(fd);
  }

  // Asked anew each time, so a file that has grown by writing is measured as it is now. A failing
  // fstat counts as empty.
  int64_t size() const {
    if (fd < 0) return blockSize;
    struct stat st;
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
  }

  // Reads at the position as far as the stream goes.
  int64_t read(char* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (fd < 0) {
      // With a block of 100 bytes, position 96 and count 8, this gives 4. At the end it gives 0,
      // which is a short read and not an error.
      const int64_t n = std::clamp<int64_t>(blockSize - position, 0, count);
      if (n) std::memcpy(buffer, block + position, size_t(n));
      position += n;
      return n;
    }
    int64_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd, buffer + done, size_t(count - done), off_t(position + done));
      if (n < 0 && errno == EINTR) continue;
      // An error gives -1 and leaves the position where it was, even if earlier rounds had filled
      // part of the buffer.
      if (n < 0) return -1;
      if (n == 0) break;
      done += n;
    }
    position += done;
    return done;
  }

  int64_t write(const char* buffer, int64_t count) {
    if (!writable) return -1;
    if (count <= 0) return 0;
    if (fd < 0) {
      // A memory file cannot grow: what fits is written and counted, and -1 comes only when no
      // room is left.
      const int64_t n = std::clamp<int64_t>(blockSize - position, 0, count);
      if (n == 0) return -1;
      std::memcpy(block + position, buffer, size_t(n));
      position += n;
      return n;
    }
    int64_t done = 0;
    while (done < count) {
      const ssize_t n = ::pwrite(fd, buffer + done, size_t(count - done), off_t(position + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    position += done;
    // A disk write that fails midway reports the bytes that went out; -1 means none did.
    return done ? done : -1;
  }

  // Put together byte by byte as little-endian, so the host's byte order does not matter: 52 49 46
  // 46 reads as 0x46464952.
  bool readU32(uint32_t* value) {
    unsigned char b[4];
    if (read(reinterpret_cast<char*>(b), 4) != 4) return false;
    *value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
  }

  bool writeU32(uint32_t value) {
    const char b[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                       char((value >> 24) & 0xFF)};
    return write(b, 4) == 4;
  }
};

namespace {

// RIFF offsets and sizes are 32-bit; a memory file's block is smaller.
constexpr int64_t kLargest = 0xFFFFFFFFll;

}  // namespace

// On success the caller owns the handle and must give it to mmioClose. The reason for a null
// result goes to info->wErrorRet, if info was given.
HMMIO mmioOpen(const char* path, MMIOINFO* info, uint32_t flags) {
  auto fail = [info](MMRESULT why) -> HMMIO {
    if (info) info->wErrorRet = why;
    return nullptr;
  };
  auto file = std::make_unique<MmioFile>();
  file->writable = (flags & (MMIO_WRITE | MMIO_READWRITE)) != 0;
  if (info && info->fccIOProc == FOURCC_MEM) {
    if (!info->pchBuffer || info->cchBuffer < 0) return fail(MMSYSERR_INVALPARAM);
    // The block is used in place, so writes to the stream change the caller's bytes directly.
    file->block = info->pchBuffer;
    file->blockSize = info->cchBuffer;
  } else {
    if (!path) return fail(MMIOERR_FILENOTFOUND);
    int mode = O_RDONLY;
    if (flags & MMIO_READWRITE)
      mode = O_RDWR;
    else if (flags & MMIO_WRITE)
      mode = O_WRONLY;
    if (flags & MMIO_CREATE) mode |= O_CREAT | O_TRUNC;
    file->fd = ::open(path, mode | O_CLOEXEC, 0666);
    if (file->fd < 0) return fail(errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
  }
  if (info) info->wErrorRet = MMSYSERR_NOERROR;
  return file.release();
}

MMRESULT mmioClose(HMMIO file, uint32_t) {
  if (!file) return MMSYSERR_INVALHANDLE;
  // The descriptor is taken out before the delete, so the destructor does not close it a second
  // time and the result of close can be reported. The handle is gone even when an error is
  // returned.
  const int fd = file->fd;
  file->fd = -1;
  delete file;
  if (fd >= 0 && ::close(fd) != 0) return MMIOERR_CANNOTWRITE;
  return MMSYSERR_NOERROR;
}

int32_t mmioRead(HMMIO file, char* buffer, int32_t count) {
  if (!file || count < 0 || (count && !buffer)) return -1;
  // The cast loses nothing, since read never returns more than count.
  return int32_t(file->read(buffer, count));
}

int32_t mmioWrite(HMMIO file, const char* buffer, int32_t count) {
  if (!file || count < 0 || (count && !buffer)) return -1;
  return int32_t(file->write(buffer, count));
}

int32_t mmioSeek(HMMIO file, int32_t offset, int origin) {
  if (!file) return -1;
  int64_t base = 0;
  if (origin == SEEK_CUR)
    base = file->position;
  else if (origin == SEEK_END)
    base = file->size();
  else if (origin != SEEK_SET)
    return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > kLargest) return -1;
  // A disk position may go past the end, a memory position at most up to it. SEEK_END with -8 on a
  // 100-byte block gives 92.
  if (file->fd < 0 && target > file->blockSize) return -1;
  file->position = target;
  return int32_t(target);
}

// Walks the chunks from the current position until one matches or the parent's data ends. On
// failure *chunk is unchanged, but the position may have moved.
MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, uint32_t flags) {
  if (!file || !chunk) return MMSYSERR_INVALPARAM;
  // The chunk must lie in the parent's data and in the stream; the nearer end counts.
  int64_t end = std::min(file->size(), kLargest);
  if (parent) end = std::min(end, int64_t(parent->dwDataOffset) + int64_t(parent->cksize));
  // Copied out because a match overwrites *chunk with what was found.
  const FOURCC wantedId = chunk->ckid, wantedType = chunk->fccType;
  int64_t at = file->position;
  // Each round moves on by at least the 8 header bytes, so the walk ends. Data at 20 with size 5
  // puts the next header at 20 + 5 + 1 = 26; the 64-bit sums cannot wrap on 32-bit sizes.
  for (;;) {
    if (at + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    file->position = at;
    MMCKINFO found;
    if (!file->readU32(&found.ckid) || !file->readU32(&found.cksize)) return MMIOERR_CHUNKNOTFOUND;
    const bool typed = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
    const int64_t data = at + 8;
    if (typed) {
      if (data + 4 > end || !file->readU32(&found.fccType)) return MMIOERR_CHUNKNOTFOUND;
    }
    const int64_t declared = found.cksize;
    // A size of 1000 with 600 bytes left is reported as 600, so the caller can trust cksize to
    // stay inside the parent and the stream.
    const int64_t inside = std::min(declared, end - data);
    // Without a find flag the first chunk is taken, whatever its id.
    bool match = true;
    if (flags & MMIO_FINDRIFF)
      match = found.ckid == FOURCC_RIFF && found.fccType == wantedType;
    else if (flags & MMIO_FINDLIST)
      match = found.ckid == FOURCC_LIST && found.fccType == wantedType;
    else if (flags & MMIO_FINDCHUNK)
      match = found.ckid == wantedId;
    if (match) {
      found.cksize = uint32_t(inside);
      found.dwDataOffset = uint32_t(data);
      found.dwFlags = 0;
      *chunk = found;
      // The data of a RIFF or LIST chunk begins with its type. dwDataOffset points at the type,
      // while the position goes past it to the first inner chunk.
      file->position = data + (typed ? 4 : 0);
      return MMSYSERR_NOERROR;
    }
    // On to the next chunk: past the data and its pad byte, as the size declares it.
    at = data + declared + (declared & 1);
  }
}

MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, uint32_t) {
  if (!file || !chunk) return MMSYSERR_INVALPARAM;
  // The mark is set by mmioCreateChunk. The position must then be at the end of the written data,
  // because the size is measured from it.
  if (chunk->dwFlags & MMIO_DIRTY) {
    const int64_t size = file->position - int64_t(chunk->dwDataOffset);
    if (size < 0 || size > kLargest) return MMIOERR_CANNOTSEEK;
    if (uint32_t(size) != chunk->cksize) {
      const int64_t back = file->position;
      if (chunk->dwDataOffset < 4) return MMIOERR_CANNOTSEEK;
      // The size field is the 4 bytes just before the data: for data at 20 it is at 16.
      file->position = chunk->dwDataOffset - 4;
      if (!file->writeU32(uint32_t(size))) return MMIOERR_CANNOTWRITE;
      file->position = back;
      chunk->cksize = uint32_t(size);
    }
    // The pad byte is not counted in the size: 5 bytes of data keep cksize 5 and take 6 in the
    // file.
    if (size & 1) {
      const char pad = 0;
      if (file->write(&pad, 1) != 1) return MMIOERR_CANNOTWRITE;
    }
    chunk->dwFlags &= ~MMIO_DIRTY;
    return MMSYSERR_NOERROR;
  }
  const int64_t next = int64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
  if (file->fd < 0 && next > file->blockSize) {
    // The pad byte of a last chunk may be missing from a memory block.
    file->position = file->blockSize;
    return next - 1 == file->blockSize ? MMSYSERR_NOERROR : MMIOERR_CANNOTSEEK;
  }
  file->position = next;
  return MMSYSERR_NOERROR;
}

// Writes id, size and, for RIFF and LIST, the type, leaving the position where the data goes. The
// size given is provisional; mmioAscend corrects it. Inner chunks must be ascended before their
// parent, whose size covers them.
MMRESULT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, uint32_t flags) {
  if (!file || !chunk) return MMSYSERR_INVALPARAM;
  const bool typed = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
  if (flags & MMIO_CREATERIFF) chunk->ckid = FOURCC_RIFF;
  if (flags & MMIO_CREATELIST) chunk->ckid = FOURCC_LIST;
  const int64_t start = file->position;
  if (!file->writeU32(chunk->ckid) || !file->writeU32(chunk->cksize)) return MMIOERR_CANNOTWRITE;
  if (typed && !file->writeU32(chunk->fccType)) return MMIOERR_CANNOTWRITE;
  // Past id and size but before the type, so the type's 4 bytes count towards the size mmioAscend
  // works out.
  chunk->dwDataOffset = uint32_t(start + 8);
  chunk->dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}
