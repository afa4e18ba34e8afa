#include "common/runtime/runtime.hpp"

#include <pthread.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/runtime/detached_work.hpp"

namespace morvik::runtime {
namespace {

std::mutex g_hook_mutex;
PanicHook g_hook;
thread_local std::source_location t_panic_place;

// The place of the exception being handled when it is a Panic.
std::optional<std::source_location> raised_at() {
  try {
    throw;
  } catch (const Panic& p) {
    return p.where();
  } catch (...) {
    return std::nullopt;
  }
}

// The program's first thread: static initialisation runs on it, before any other thread starts.
const pthread_t g_program_thread = pthread_self();

std::string thread_name_of(pthread_t thread) {
  char buffer[32] = {};
  if (pthread_getname_np(thread, buffer, sizeof buffer) != 0) return {};
  return buffer;
}

// The name every unnamed thread carries: the main thread's, which is the program's own.
std::string program_thread_name() { return thread_name_of(g_program_thread); }

std::string current_thread_name_raw() { return thread_name_of(pthread_self()); }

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

void panic(const std::string& message, std::source_location where) { throw Panic(message, where); }

PanicHook set_task_panic_hook(PanicHook hook) {
  std::lock_guard lock(g_hook_mutex);
  std::swap(g_hook, hook);
  return hook;
}

void on_task_panic(std::string_view what, std::source_location caught_at) {
  PanicHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  t_panic_place = std::current_exception() ? raised_at().value_or(caught_at) : caught_at;
  try {
    if (hook) {
      hook(what);
      return;
    }
  } catch (...) {
  }
  report_panic_to_stderr(what);
}

std::source_location panic_place() { return t_panic_place; }

void report_panic_to_stderr(std::string_view what) {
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

void spawn_thread(std::string name, std::function<void()> job) {
  if (name.empty()) name = program_thread_name();
  try {
    std::thread([work = detached_work().hold(), name = std::move(name), job = std::move(job)]() mutable {
      name_this_thread(name);
      try {
        job();
      } catch (...) {
        on_task_panic(current_panic_text());
      }
      job = nullptr;  // what the job holds goes before the count does
    }).detach();
  } catch (const std::system_error& e) {
    panic(std::string("failed to spawn thread: ") + e.what());
  }
}

std::optional<std::string> this_thread_name() {
  if (::gettid() == ::getpid()) return "main";
  std::string name = current_thread_name_raw();
  if (name.empty() || name == program_thread_name()) return std::nullopt;
  return name;
}

struct Runtime::Impl {
  Impl(const RuntimeOptions& o)
      : tasks(o.task_threads ? o.task_threads : std::max(2u, std::thread::hardware_concurrency()), o.name + "-task-"),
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
