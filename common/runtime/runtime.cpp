#include "common/runtime/runtime.hpp"

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvik::runtime {
namespace {

std::mutex g_hook_mutex;
PanicHook g_hook;

class Pool {
 public:
  Pool(std::size_t threads, std::string prefix) : guard_(boost::asio::make_work_guard(io_)) {
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, name = prefix + std::to_string(i + 1)] {
        name_this_thread(name);
        io_.run();
      });
    }
  }
  ~Pool() { stop(); }

  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    boost::asio::post(io_, [job = std::move(job)] {
      try {
        job();
      } catch (...) {
        on_task_panic(current_panic_text());
      }
    });
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
      guard_.reset();
    }
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  bool stopped_ = false;
};

}  // namespace

void set_task_panic_hook(PanicHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void on_task_panic(std::string_view what) {
  PanicHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  try {
    if (hook) {
      hook(what);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "a task panicked: %.*s\n", static_cast<int>(what.size()), what.data());
}

std::string current_panic_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "a panic with no message";
  } catch (...) {
    return "a panic with no message";
  }
}

void name_this_thread(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

struct Runtime::Impl {
  Impl(const RuntimeOptions& o)
      : tasks(o.task_threads ? o.task_threads : std::max(2u, std::thread::hardware_concurrency()),
              o.name + "-task-"),
        blocking(std::max<std::size_t>(1, o.blocking_threads), o.name + "-block-") {}
  Pool tasks;
  Pool blocking;
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}
Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::function<void()> job) { impl_->tasks.post(std::move(job)); }
void Runtime::spawn_blocking(std::function<void()> job) { impl_->blocking.post(std::move(job)); }

void Runtime::stop() {
  impl_->tasks.stop();
  impl_->blocking.stop();
}

}  // namespace morvik::runtime
