#pragma once
// A long-lived thread of the program: it runs one round of its work, then sleeps for its period,
// again and again, under a name of its own, until it is stopped or its round says its state is
// gone. Stopping wakes a sleeping thread at once; a round in progress is finished first.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace morvik::ide {

class LongLivedThread {
 public:
  enum class Start { round_first, sleep_first };
  // A round answers false when there is nothing left to work for (the thread then ends).
  using Round = std::function<bool()>;

  LongLivedThread(std::string name, std::chrono::milliseconds period, Start start, Round round);
  ~LongLivedThread();  // stops and joins
  LongLivedThread(const LongLivedThread&) = delete;
  LongLivedThread& operator=(const LongLivedThread&) = delete;

  // Asks the thread to end and waits for it. Idempotent; not from the thread itself.
  void stop();
  const std::string& name() const { return name_; }

 private:
  void run(Start start);
  // Sleeps for the period; false when stopped meanwhile.
  bool sleep();

  std::string name_;
  std::chrono::milliseconds period_;
  Round round_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace morvik::ide
