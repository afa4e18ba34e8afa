#include "engine/core/base/deadline.hpp"

#include <unistd.h>

#include <cstdio>

namespace morvik::engine {

RequestDeadline::RequestDeadline(std::chrono::milliseconds limit, std::function<void()> answer_late, int exit_code) {
  const auto until = std::chrono::steady_clock::now() + limit;
  watcher_ = std::thread([this, until, answer_late = std::move(answer_late), exit_code] {
    {
      std::unique_lock lock(mutex_);
      if (changed_.wait_until(lock, until, [this] { return state_ != State::running; })) return;
      state_ = State::expired;
    }
    answer_late();
    std::fflush(stdout);
    std::fflush(stderr);
    // Not exit(): the request's own thread is still inside whatever held it, and running the
    // program's clean-up under its feet is neither safe nor needed.
    ::_exit(exit_code);
  });
}

RequestDeadline::~RequestDeadline() {
  claim();
  if (watcher_.joinable()) watcher_.join();
}

void RequestDeadline::claim() {
  std::unique_lock lock(mutex_);
  if (state_ == State::expired) {
    // The watcher is printing and will end the process; wait for it.
    changed_.wait(lock, [] { return false; });
  }
  state_ = State::claimed;
  changed_.notify_all();
}

}  // namespace morvik::engine
