#pragma once
// A value behind a mutex that remembers when a holder left by an exception ("panicked") while it
// held the lock: the value may then be half changed, so later takers are told and decide what to
// answer (usually the store's "... is unavailable" sentence).

#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace morvik::sync {

struct Poisoned {};

template <class T>
class Poisonable {
 public:
  // Holds the lock while it lives. Move-only; use it on the thread that took it.
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      // Leaving the scope because of an exception thrown after the lock was taken poisons it.
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Poisonable;
    explicit Guard(Poisonable& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {}

    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_start_;
  };

  template <class... Args>
  explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  // Waits for the lock. Answers Poisoned (and releases the lock) when an earlier holder left by an
  // exception. Safe from any thread.
  std::expected<Guard, Poisoned> lock() {
    Guard guard(*this);
    if (poisoned_) return std::unexpected(Poisoned{});
    return guard;
  }

  // Waits for the lock whether or not it is poisoned, for code that repairs or reads what is left.
  Guard lock_anyway() { return Guard(*this); }

  // Whether a holder left by an exception. A snapshot: it may change right after the call.
  bool poisoned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return poisoned_;
  }

  // Marks the value as sound again (after a repair under `lock_anyway`).
  void clear_poison() {
    std::lock_guard<std::mutex> lock(mutex_);
    poisoned_ = false;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;                // guarded by mutex_
};

}  // namespace morvik::sync
