/*
 * Runs jobs through a Runtime and checks which threads run them, what stop() leaves finished,
 * where an escaped exception ends up, and how threads read their own names. Jobs write into locals
 * captured by reference, so the first two tests call stop() before checking them, and the naming
 * test waits on futures instead.
 */
#include "common/runtime/runtime.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace morvik::runtime {
namespace {

TEST(Runtime, RunsJobsOnNamedThreadsAndStopFinishesQueuedWork) {
  std::atomic<int> done{0};
  std::mutex m;
  std::set<std::string> names;
  {
    Runtime rt({.task_threads = 2, .blocking_threads = 1, .name = "rt"});
    for (int i = 0; i < 50; ++i) {
      rt.spawn([&] {
        // Linux keeps a thread name in at most 16 bytes, terminator included, so this buffer holds
        // any of them.
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        std::lock_guard lock(m);
        names.insert(buf);
        ++done;
      });
    }
    rt.spawn_blocking([&] {
      char buf[16] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      std::lock_guard lock(m);
      names.insert(buf);
      ++done;
    });
    rt.stop();
    rt.spawn([&] { ++done; });  // refused after stop
  }
  // 50 spawned jobs plus 1 blocking job; the one spawned after stop() would have made it 52.
  EXPECT_EQ(done.load(), 51);
  // One task thread may happen to take every job, so the check is on the form of each name and not
  // on seeing both threads.
  for (const auto& n : names) EXPECT_TRUE(n.starts_with("rt-task-") || n == "rt-block-1") << n;
  EXPECT_TRUE(names.contains("rt-block-1"));
}

TEST(Runtime, AnEscapedExceptionReachesThePanicHookAndThePoolKeepsWorking) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
  set_task_panic_hook([&](std::string_view what) {
    std::lock_guard lock(m);
    seen.emplace_back(what);
    cv.notify_all();
  });
  Runtime rt({.task_threads = 1, .blocking_threads = 1});
  rt.spawn([] { throw std::runtime_error("boom"); });
  // An int has no what() to pass on, so the hook is expected to get the fallback text.
  rt.spawn([] { throw 42; });
  std::atomic<bool> after{false};
  rt.spawn([&] { after = true; });
  rt.stop();
  // The hook refers to this test's locals and has to be emptied before they go out of scope.
  set_task_panic_hook({});
  EXPECT_EQ(seen, (std::vector<std::string>{"boom", "a panic with no message"}));
  EXPECT_TRUE(after);
}

// A thread started without a name carries the program's own, even when a named thread starts it, and
// so reads as unnamed; the main thread reads as "main".
TEST(Runtime, ThreadsReadTheirOwnNamesAndAnUnnamedOneNone) {
  EXPECT_EQ(this_thread_name(), "main");
  std::promise<std::optional<std::string>> named;
  std::promise<std::optional<std::string>> unnamed;
  spawn_thread("fetcher", [&] {
    named.set_value(this_thread_name());
    spawn_thread("", [&] { unnamed.set_value(this_thread_name()); });
  });
  EXPECT_EQ(named.get_future().get(), "fetcher");
  EXPECT_EQ(unnamed.get_future().get(), std::nullopt);
}

}  // namespace
}  // namespace morvik::runtime
