// The file output modes: headerless PCM (CRawMode) and the RIFF WAVE file (CWaveMode)
// whose sizes are filled in at close. Used by one engine thread at a time; a write
// failure lets playing go on and is reported at close, which removes the unfinished file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/build_traits.h"
#include "engine/output/play_mode.h"

VELMO_ENGINE_BEGIN

class CRawMode : public CPlayMode {
 public:
  explicit CRawMode(const char* desc = "RAW WAVE 形式", const char* file = "Sonvel.raw")
      : CPlayMode(desc, file) {}
  ~CRawMode() override;
  int Open(const PlayParams* params) override;
  void Close() override;
  void Write(const int32_t* mix, int frames) override;
  // True once a write to the file opened last failed, whatever the file is.
  bool WriteFailed() const { return error != 0; }

 protected:
  int Channels() const { return 1 + (encoding & EncodingStereo); }
  int BytesPerSample() const { return EncodingWidthCode(encoding) + 1; }
  // Writes all of it at the current end, or records the failure.
  void WriteBytes(const void* data, size_t size);
  void SetError(uint32_t code);
  // A write that failed: recorded, and the song asked to stop.
  void FailWriting(uint32_t code);

  int fd = -1;
  int error = 0;
  uint32_t errorCode = 0;  // system code of the first failure, shown at close
  bool seekable_ = true;   // a regular file; a pipe is written as a stream

 private:
  static constexpr int kSliceValues = 4096;
  alignas(4) uint8_t slice_[kSliceValues * 3];  // the converted PCM of one part of a block
};

class CWaveMode : public CRawMode {
 public:
  explicit CWaveMode(const char* desc = "RIFF WAVE ファイル", const char* file = "Sonvel.wav")
      : CRawMode(desc, file) {}
  int Open(const PlayParams* params) override;
  void Close() override;
  void Write(const int32_t* mix, int frames) override;

 protected:
  // The RIFF and data sizes for the data written so far; false when they cannot be.
  bool WriteSizes();
  uint32_t dataBytes = 0;

 private:
  uint32_t sizesWrittenAt_ = 0;  // millisecond clock
};

extern CRawMode RawMode;
extern CWaveMode WaveMode;

// The 44-byte header of a PCM WAVE file with the given sizes, little-endian.
void BuildWaveHeader(uint8_t out[44], int channels, int rate, int bytesPerSample, uint32_t dataBytes);

VELMO_ENGINE_END
