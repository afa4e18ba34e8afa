#pragma once
// A slot filled at most once and then read by anyone: process-wide hooks and handles that start-up
// fills. Readers see either nothing or the final value, never a half-made one. Safe from any
// thread; the value is never replaced or emptied while the slot lives.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace morvik::sync {

template <class T>
class OnceSlot {
 public:
  OnceSlot() = default;
  OnceSlot(const OnceSlot&) = delete;
  OnceSlot& operator=(const OnceSlot&) = delete;

  // Fills the slot. Answers false (and drops `value`) when it was already filled.
  bool set(T value) {
    std::lock_guard<std::mutex> lock(fill_);
    if (filled_.load(std::memory_order_relaxed)) return false;
    value_.emplace(std::move(value));
    filled_.store(true, std::memory_order_release);
    return true;
  }

  // The value, or nullptr while the slot is empty. The pointer stays valid as long as the slot.
  const T* get() const { return filled_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // The value, making it with `make()` first when the slot is empty. Concurrent callers wait for the
  // one that makes it; when `make` throws, the slot stays empty and the exception passes on.
  template <class Make>
  const T& get_or_init(Make&& make) {
    if (const T* value = get()) return *value;
    std::lock_guard<std::mutex> lock(fill_);
    if (!filled_.load(std::memory_order_relaxed)) {
      value_.emplace(std::forward<Make>(make)());
      filled_.store(true, std::memory_order_release);
    }
    return *value_;
  }

 private:
  std::mutex fill_;  // serialises filling
  std::atomic<bool> filled_{false};
  std::optional<T> value_;  // written once under fill_ before filled_ turns true
};

}  // namespace morvik::sync
