#pragma once
// The bound on a whole request. Whatever the request reads or waits on, its answer is printed
// within the limit: when the limit passes first, a thread of its own prints the late answer and
// ends the process at once, so that nothing the request was stuck on can hold the caller.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace morvik::engine {

class RequestDeadline {
 public:
  // Starts the clock. Once `limit` has passed without `claim`, `answer_late` runs on the
  // deadline's own thread (it prints the late answer) and the process ends with `exit_code`,
  // standard output flushed.
  RequestDeadline(std::chrono::milliseconds limit, std::function<void()> answer_late, int exit_code);
  // Stops the clock if it still runs.
  ~RequestDeadline();
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

  // Called before the request prints its own answer: from then on the deadline never fires. When
  // the late answer is already being printed it never returns, so that the two never mix.
  void claim();

 private:
  enum class State { running, claimed, expired };

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::running;
  std::thread watcher_;
};

}  // namespace morvik::engine
