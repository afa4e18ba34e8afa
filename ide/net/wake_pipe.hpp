#pragma once
// What the loopback servers' threads that wait in poll(2) share: a pipe through which any thread
// wakes the waiting one, and the time-out that waits until a deadline.

#include <chrono>
#include <optional>

#include "platform/unique_fd.hpp"

namespace morvik::net {

class WakePipe {
 public:
  // A pipe whose ends neither block nor pass to children; none when the system gives no pipe.
  static std::optional<WakePipe> make();
  // The end the waiting thread watches for POLLIN.
  int watched() const { return read_.get(); }
  // Wakes the waiting thread; safe from any thread.
  void wake() const;
  // Takes what woke the waiting thread, so that it waits again.
  void drain() const;

 private:
  platform::UniqueFd read_, write_;
};

// The time-out for poll(2) until `deadline` (none: no time-out): a millisecond past it, so that the
// deadline has passed when poll returns, and at most a minute.
int poll_timeout(std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace morvik::net
