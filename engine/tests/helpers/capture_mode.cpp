/*
 * Stands in for an output device: each call the player makes is logged in order, and the test
 * thread reads copies of the logs or blocks until a given call has been seen. Write keeps one
 * record per block besides its log entry, and FramesWritten and SongOrder are worked out from
 * those records. Recording an event also signals changed_, which wakes WaitFor.
 */
#include "engine/tests/helpers/capture_mode.h"

#include <algorithm>
#include <thread>

#include "engine/core/synth_engine.h"

void CaptureMode::SetOpenResult(int result) {
  std::lock_guard lock(mutex_);
  openResult_ = result;
}

void CaptureMode::SetPacing(std::chrono::microseconds perWrite) {
  std::lock_guard lock(mutex_);
  pacing_ = perWrite;
}

void CaptureMode::SetWriteHook(std::function<void(const WriteRecord&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

int CaptureMode::Open(const PlayParams* params) {
  std::lock_guard lock(mutex_);
  ops_.push_back(Op::Open);
  rate = params->PlayRate;
  encoding = params->Encoding;
  changed_.notify_all();
  return openResult_;
}

void CaptureMode::Close() {
  std::lock_guard lock(mutex_);
  ops_.push_back(Op::Close);
  changed_.notify_all();
}

void CaptureMode::Write(const int32_t* mix, int frames) {
  WriteRecord record{frames, Engine.SampleTime, Engine.PlayList.current, true};
  // A negative frame count is taken as zero; with a ChannelShift of 1, 256 frames give 512 values
  // to check.
  const size_t values = size_t(std::max(frames, 0)) << Engine.Params.ChannelShift;
  for (size_t i = 0; i < values; ++i)
    if (mix[i] != 0) {
      record.silent = false;
      break;
    }
  std::function<void(const WriteRecord&)> hook;
  std::chrono::microseconds pacing;
  {
    std::lock_guard lock(mutex_);
    writes_.push_back(record);
    ops_.push_back(Op::Write);
    // Copied so that hook and sleep run after the lock is released: a hook may then call Writes()
    // or SetWriteHook() without deadlock, and readers aren't held up by the pacing.
    hook = hook_;
    pacing = pacing_;
    changed_.notify_all();
  }
  if (hook) hook(record);
  if (pacing.count() > 0) std::this_thread::sleep_for(pacing);
}

void CaptureMode::Pause(bool on) {
  std::lock_guard lock(mutex_);
  ops_.push_back(on ? Op::PauseOn : Op::PauseOff);
  changed_.notify_all();
}

void CaptureMode::Reset() {
  std::lock_guard lock(mutex_);
  ops_.push_back(Op::Reset);
  changed_.notify_all();
}

std::vector<CaptureMode::WriteRecord> CaptureMode::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<CaptureMode::Op> CaptureMode::Ops() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

int CaptureMode::Count(Op op) const {
  std::lock_guard lock(mutex_);
  return int(std::count(ops_.begin(), ops_.end(), op));
}

int64_t CaptureMode::FramesWritten() const {
  std::lock_guard lock(mutex_);
  int64_t total = 0;
  for (const WriteRecord& w : writes_) total += w.frames;
  return total;
}

std::vector<int> CaptureMode::SongOrder() const {
  std::lock_guard lock(mutex_);
  std::vector<int> order;
  uint32_t lastTime = 0;
  for (const WriteRecord& w : writes_) {
    // A new song starts over at time 0; the same entry may follow itself.
    if (order.empty() || order.back() != w.songIndex || w.sampleTime < lastTime) order.push_back(w.songIndex);
    lastTime = w.sampleTime;
  }
  return order;
}

bool CaptureMode::WaitFor(Op op, int times, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts the whole log since the last Clear, so an op recorded before the call satisfies it at
  // once.
  return changed_.wait_for(lock, timeout, [&] { return std::count(ops_.begin(), ops_.end(), op) >= times; });
}

void CaptureMode::Clear() {
  std::lock_guard lock(mutex_);
  writes_.clear();
  ops_.clear();
}

void PcmCollectMode::Write(const int32_t* mix, int frames) {
  // Samples interleave left and right; 8192 becomes 1, and 1 << 28 shifts to 32768 and is clamped
  // to 32767.
  for (int i = 0; i < 2 * frames; ++i)
    (i % 2 ? right : left).push_back(int16_t(std::clamp(mix[i] >> 13, -32768, 32767)));
}
