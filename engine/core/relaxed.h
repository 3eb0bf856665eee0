// A value that one engine thread writes and the user interface reads without locks.
// Relaxed atomic loads and stores: a stale value is only a display error, and the
// thread sanitizer sees no race.
#pragma once
#include <atomic>

#include "engine/core/build_traits.h"

VELMO_ENGINE_BEGIN

template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T v = T()) : v_(v) {}
  Relaxed(const Relaxed& o) : v_(o.load()) {}
  Relaxed& operator=(const Relaxed& o) {
    store(o.load());
    return *this;
  }
  Relaxed& operator=(T v) {
    store(v);
    return *this;
  }
  operator T() const { return load(); }
  T load() const { return v_.load(std::memory_order_relaxed); }
  void store(T v) { v_.store(v, std::memory_order_relaxed); }
  T exchange(T v) { return v_.exchange(v, std::memory_order_acq_rel); }
  Relaxed& operator+=(T d) {
    v_.fetch_add(d, std::memory_order_relaxed);
    return *this;
  }
  Relaxed& operator-=(T d) {
    v_.fetch_sub(d, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> v_;
};

VELMO_ENGINE_END
