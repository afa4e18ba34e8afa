#include "engine/core/base/deadline.hpp"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace morvik::engine {

RequestDeadline::RequestDeadline(std::chrono::milliseconds limit, std::function<void()> answer_late, int exit_code) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Detached: a request's end need not wait for the thread to wake and end, which it does by itself
  // once the clock is stopped, holding the clock and the late answer until then.
  std::thread([clock = clock_, until, answer_late = std::move(answer_late), exit_code] {
    {
      std::unique_lock lock(clock->mutex);
      if (clock->changed.wait_until(lock, until, [&] { return clock->state != State::running; })) return;
      clock->state = State::expired;
    }
    answer_late();
    std::fflush(stdout);
    std::fflush(stderr);
    // Not exit(): the request's own thread is still inside whatever held it, and running the
    // program's clean-up under its feet is neither safe nor needed.
    ::_exit(exit_code);
  }).detach();
}

RequestDeadline::~RequestDeadline() { claim(); }

void RequestDeadline::claim() {
  std::unique_lock lock(clock_->mutex);
  if (clock_->state == State::expired) {
    // The watcher is printing and will end the process; wait for it.
    clock_->changed.wait(lock, [] { return false; });
  }
  clock_->state = State::claimed;
  clock_->changed.notify_all();
}

}  // namespace morvik::engine
