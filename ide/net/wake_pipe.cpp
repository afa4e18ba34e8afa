/*
 * Wakes a thread blocked in poll by writing a byte to a non-blocking pipe, which that thread then
 * empties.
 */
#include "ide/net/wake_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace morvik::net {

std::optional<WakePipe> WakePipe::make() {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return std::nullopt;
  WakePipe pipe;
  pipe.read_ = platform::UniqueFd(ends[0]);
  pipe.write_ = platform::UniqueFd(ends[1]);
  return pipe;
}

void WakePipe::wake() const {
  const char byte = 0;
  (void)!::write(write_.get(), &byte, 1);
}

void WakePipe::drain() const {
  char taken[64];
  while (::read(read_.get(), taken, sizeof taken) > 0) {
  }
}

int poll_timeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
  // The cast drops the fraction, so 2.4 ms left gives 2 + 1 = 3, while a deadline 5 ms gone gives
  // -4, raised to 0.
  return static_cast<int>(std::clamp<std::int64_t>(left + 1, 0, 60'000));
}

}  // namespace morvik::net
