#include "ide/app/long_lived.hpp"

#include "common/runtime/runtime.hpp"

namespace morvik::ide {

LongLivedThread::LongLivedThread(std::string name, std::chrono::milliseconds period, Start start, Round round)
    : name_(std::move(name)), period_(period), round_(std::move(round)) {
  thread_ = std::thread([this, start] { run(start); });
}

LongLivedThread::~LongLivedThread() { stop(); }

void LongLivedThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool LongLivedThread::sleep() {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, period_, [this] { return stopping_; });
}

void LongLivedThread::run(Start start) {
  runtime::name_this_thread(name_);
  if (start == Start::sleep_first && !sleep()) return;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    bool more = true;
    try {
      more = round_();
    } catch (...) {
      // One failed round is reported like any panic; the next round starts afresh.
      runtime::on_task_panic(runtime::current_panic_text());
    }
    if (!more || !sleep()) return;
  }
}

}  // namespace morvik::ide
