// A counting semaphore with a maximum, as the wave-out mode keeps its free fragments:
// releases past the maximum are refused instead of growing the count. Any thread.
#pragma once
#include <condition_variable>
#include <mutex>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

class CountingSemaphore {
 public:
  CountingSemaphore(int initial, int maximum) : count_(initial), maximum_(maximum) {}
  void Acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }
  // False when the count is already at its maximum.
  bool Release() {
    std::lock_guard lock(mutex_);
    if (count_ >= maximum_) return false;
    ++count_;
    available_.notify_one();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  int count_;
  int maximum_;
};

VELMO_ENGINE_END
