#include "engine/output/file_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/build_traits.h"
#include "engine/core/synth_engine.h"
#include "engine/dsp/pcm_convert.h"
#include "engine/play/player.h"

VELMO_ENGINE_BEGIN

CRawMode RawMode;
CWaveMode WaveMode;

namespace {

// How often a WAVE file's sizes are brought up to date while it is written, so that a
// render killed at any moment leaves a valid file of what it wrote.
constexpr uint32_t kHeaderRefreshMs = 1000;
// The data size a streamed WAVE header carries: the largest the RIFF size can hold.
constexpr uint32_t kStreamDataBytes = 0xFFFFFFFFu - 36;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

bool WriteAt(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n, size -= size_t(n), offset += n;
  }
  return true;
}

}  // namespace

void BuildWaveHeader(uint8_t out[44], int channels, int rate, int bytesPerSample, uint32_t dataBytes) {
  const uint32_t blockAlign = uint32_t(channels * bytesPerSample);
  std::memcpy(out, "RIFF", 4);
  Put32(out + 4, dataBytes + 36);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  Put32(out + 16, 16);
  Put16(out + 20, 1);
  Put16(out + 22, uint32_t(channels));
  Put32(out + 24, uint32_t(rate));
  Put32(out + 28, uint32_t(rate) * blockAlign);
  Put16(out + 32, blockAlign);
  Put16(out + 34, uint32_t(8 * bytesPerSample));
  std::memcpy(out + 36, "data", 4);
  Put32(out + 40, dataBytes);
}

// ---- CRawMode ------------------------------------------------------------------------------

CRawMode::~CRawMode() {
  if (fd >= 0) ::close(fd);
}

int CRawMode::Open(const PlayParams* params) {
  rate = params->PlayRate;
  encoding = params->Encoding;
  error = 0;
  errorCode = 0;
  const char* name = fileName ? fileName : "";
  // Only 8, 16 and 24 bits have a PCM form here.
  if (BytesPerSample() > 3) return -1;
  // Opened without waiting and without truncating: a FIFO that nobody reads fails at once
  // instead of holding the render for ever, and only a regular file is ever emptied.
  fd = ::open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  uint32_t code = 0;
  struct stat st {};
  if (fd < 0) {
    // With O_CREAT a missing name means a missing folder, which Windows reports as a
    // path that was not found.
    code = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
  } else if (fstat(fd, &st) != 0) {
    code = ErrorFromErrno(errno);
  } else if (S_ISREG(st.st_mode)) {
    if (ftruncate(fd, 0) != 0) code = ErrorFromErrno(errno);
  } else if (S_ISFIFO(st.st_mode)) {
    // A pipe or FIFO that has a reader (the open succeeded): written as a stream, which
    // waits for that reader as any pipeline does.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) code = ErrorFromErrno(errno);
  } else {
    // Devices, sockets: nothing a sound file is written to.
    code = ERROR_ACCESS_DENIED;
  }
  if (code != 0) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    Engine.Message(2, "%s ファイルオープンエラー : %d", name, int(code));
    return -1;
  }
  seekable_ = S_ISREG(st.st_mode);
  return 0;
}

void CRawMode::SetError(uint32_t code) {
  if (!error) errorCode = code;
  error = 1;
}

void CRawMode::FailWriting(uint32_t code) {
  SetError(code);
  // Nothing more can go into the file: the song stops here rather than rendering on.
  PostPlayCommand(CmdStop);
}

void CRawMode::WriteBytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FailWriting(n < 0 ? ErrorFromErrno(errno) : ErrorFromErrno(ENOSPC));
      return;
    }
    p += n, size -= size_t(n);
  }
}

void CRawMode::Write(const int32_t* mix, int frames) {
  // Once a write has failed the file will be removed at close; nothing more goes in.
  if (fd < 0 || error || frames <= 0) return;
  const int width = BytesPerSample();
  size_t values = size_t(frames) * size_t(Channels());
  while (values > 0 && !error) {
    const int n = int(std::min<size_t>(values, kSliceValues));
    switch (width) {
      case 1:
        MixToPcm8(slice_, mix, n);
        break;
      case 2:
        MixToPcm16(reinterpret_cast<int16_t*>(slice_), mix, n);
        break;
      default:
        MixToPcm24(slice_, mix, n);
        break;
    }
    WriteBytes(slice_, size_t(n) * size_t(width));
    mix += n;
    values -= size_t(n);
  }
}

void CRawMode::Close() {
  if (fd < 0) return;
  struct stat opened {};
  const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  // Data still in flight can be lost at close (network file systems report it here).
  if (::close(fd) != 0) SetError(ErrorFromErrno(errno));
  fd = -1;
  if (!error) return;
  const char* name = fileName ? fileName : "";
  Engine.Message(2, "%s ファイル書き込みエラー : %d", name, int(errorCode));
  // Remove only the file that was written: never a device node, nor a file that took
  // its name in the meantime.
  struct stat now {};
  if (regular && stat(name, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
    unlink(name);
}

// ---- CWaveMode -----------------------------------------------------------------------------

int CWaveMode::Open(const PlayParams* params) {
  if (CRawMode::Open(params) < 0) return -1;
  uint8_t header[44];
  // A stream cannot have its sizes filled in later: it says "as long as the data goes".
  BuildWaveHeader(header, Channels(), rate, BytesPerSample(), seekable_ ? 0 : kStreamDataBytes);
  WriteBytes(header, sizeof header);
  dataBytes = 0;
  sizesWrittenAt_ = timeGetTime();
  return 0;
}

bool CWaveMode::WriteSizes() {
  uint8_t size[4];
  Put32(size, dataBytes + 36);
  if (!WriteAt(fd, size, 4, 4)) return false;
  Put32(size, dataBytes);
  return WriteAt(fd, size, 4, 40);
}

void CWaveMode::Write(const int32_t* mix, int frames) {
  if (fd < 0 || error || frames <= 0) return;
  const uint64_t bytes = uint64_t(frames) * uint64_t(Channels()) * uint64_t(BytesPerSample());
  // The RIFF sizes are 32 bits: data that would not fit ends the file with a write
  // error rather than leaving sizes that wrapped.
  if (uint64_t(dataBytes) + bytes + 36 > 0xFFFFFFFFull) {
    FailWriting(ERROR_FILE_TOO_LARGE);
    return;
  }
  CRawMode::Write(mix, frames);
  dataBytes += uint32_t(bytes);
  if (!error && seekable_ && timeGetTime() - sizesWrittenAt_ >= kHeaderRefreshMs) {
    if (!WriteSizes()) FailWriting(ErrorFromErrno(errno));
    sizesWrittenAt_ = timeGetTime();
  }
}

void CWaveMode::Close() {
  if (fd >= 0 && !error && seekable_ && !WriteSizes()) SetError(ErrorFromErrno(errno));
  CRawMode::Close();
}

VELMO_ENGINE_END
