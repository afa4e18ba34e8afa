#pragma once
// Work that goes on after its caller has returned (a detached thread) and must be over before what
// it reaches is taken down: each piece holds a `PendingWork::Hold` for as long as it runs, and the
// owner waits until none is left. Safe from any thread. The object must outlive every hold; a
// process-wide one is best never destroyed, since a detached thread may end after the statics.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace morvik::sync {

class PendingWork {
 public:
  // One piece of work in progress, counted from its making until it is destroyed. Move-only.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (work_) work_->release();
    }

   private:
    friend class PendingWork;
    explicit Hold(PendingWork& work) : work_(&work) {}
    PendingWork* work_;
  };

  PendingWork() = default;
  PendingWork(const PendingWork&) = delete;
  PendingWork& operator=(const PendingWork&) = delete;

  // Counts one more piece of work; take it before the work is handed to its thread.
  Hold hold() {
    const std::lock_guard lock(mutex_);
    ++held_;
    return Hold(*this);
  }

  // Waits until no piece is held, at most `limit`; false when some still were.
  bool wait_for_none(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [&] { return held_ == 0; });
  }

 private:
  // Told under the lock, so a waiter that then destroys the object never races the telling.
  void release() {
    const std::lock_guard lock(mutex_);
    --held_;
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t held_ = 0;
};

}  // namespace morvik::sync
