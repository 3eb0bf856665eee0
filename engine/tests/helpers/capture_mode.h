// An output mode for tests: records what the player hands it (opens, frames written
// with the song time of each write, pauses, resets, closes) instead of sounding it.
// Written by the player thread, read by the test thread; every member is guarded.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/output/play_mode.h"

class CaptureMode : public CPlayMode {
 public:
  struct WriteRecord {
    int frames;
    uint32_t sampleTime;  // the engine's SampleTime when the write arrived
    int songIndex;        // the play list's current index then
    bool silent;          // every value was zero
  };
  enum class Op { Open, Write, PauseOn, PauseOff, Reset, Close };

  // A null file name makes it look like the device to the player.
  explicit CaptureMode(const char* fileName = "capture.raw") : CPlayMode("capture", fileName) {}

  // Result of the next Open (0 or -1).
  void SetOpenResult(int result);
  // Each write sleeps this long after it is recorded, so that commands from another
  // thread land in the middle of a song.
  void SetPacing(std::chrono::microseconds perWrite);
  // Runs on the player thread after each write has been recorded (without the lock).
  void SetWriteHook(std::function<void(const WriteRecord&)> hook);

  int Open(const PlayParams* params) override;
  void Close() override;
  void Write(const int32_t* mix, int frames) override;
  void Pause(bool on) override;
  void Reset() override;

  std::vector<WriteRecord> Writes() const;
  std::vector<Op> Ops() const;
  int Count(Op op) const;
  int64_t FramesWritten() const;
  // The play-list index of each song in the order written (a song starts where the
  // song time starts over or the index changes).
  std::vector<int> SongOrder() const;
  // Waits until op has been seen `times` times; false on time-out.
  bool WaitFor(Op op, int times = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int openResult_ = 0;
  std::chrono::microseconds pacing_{0};
  std::function<void(const WriteRecord&)> hook_;
  std::vector<WriteRecord> writes_;
  std::vector<Op> ops_;
};

// Keeps the left and right sides of every stereo frame written as 16-bit PCM holds them,
// for measurements of what was played. On the thread that plays.
class PcmCollectMode : public CPlayMode {
 public:
  PcmCollectMode() : CPlayMode("collect", "collect") {}
  int Open(const PlayParams*) override { return 0; }
  void Close() override {}
  void Write(const int32_t* mix, int frames) override;
  std::vector<int16_t> left, right;
};
