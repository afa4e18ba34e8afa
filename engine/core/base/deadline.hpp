#pragma once
// The bound on a whole request. Whatever the request reads or waits on, its answer is printed
// within the limit: when the limit passes first, a thread of its own prints the late answer and
// ends the process at once, so that nothing the request was stuck on can hold the caller.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace morvik::engine {

class RequestDeadline {
 public:
  // Starts the clock. Once `limit` has passed without `claim`, `answer_late` runs on the
  // deadline's own thread (it prints the late answer) and the process ends with `exit_code`,
  // standard output flushed.
  RequestDeadline(std::chrono::milliseconds limit, std::function<void()> answer_late, int exit_code);
  // Stops the clock if it still runs. It does not wait for the deadline's thread to end: the thread
  // owns what it reads and ends on its own once woken.
  ~RequestDeadline();
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

  // Called before the request prints its own answer: from then on the deadline never fires. When
  // the late answer is already being printed it never returns, so that the two never mix.
  void claim();

 private:
  enum class State { running, claimed, expired };
  struct Clock {
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::running;
  };

  // Shared with the deadline's thread, which may still be waking when this object ends.
  std::shared_ptr<Clock> clock_ = std::make_shared<Clock>();
};

}  // namespace morvik::engine
