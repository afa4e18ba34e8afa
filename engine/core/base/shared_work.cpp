#include "engine/core/base/shared_work.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace morvik::engine::detail {

namespace {

// The process's helpers. A thread that queues work starts a helper only when none is waiting or on
// its way; a helper that takes a job while more wait than helpers are free starts the next one
// before its job, so a burst of work costs the thread that queued it one thread start.
struct HelperPool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  unsigned live = 0;     // started, or being started
  unsigned waiting = 0;  // waiting for a job
  unsigned coming = 0;   // started, not yet come for a job
  unsigned limit = 0;
  // The processors the process may run on, as when the pool was made (when they could be read).
  cpu_set_t processors;
  bool processors_known = false;
};

HelperPool& helper_pool() {
  // Never destroyed: helpers may still be waiting for work while the process ends.
  static HelperPool* const pool = [] {
    auto* made = new HelperPool;
    made->limit = std::max(4u, std::thread::hardware_concurrency()) - 1;
    made->processors_known = sched_getaffinity(0, sizeof made->processors, &made->processors) == 0;
    return made;
  }();
  return *pool;
}

// Whether one more helper is wanted, `pool.mutex` held: more jobs wait than helpers are free or
// on their way.
bool wants_helper(const HelperPool& pool) {
  return pool.live < pool.limit && pool.waiting + pool.coming < pool.jobs.size();
}

void serve_helper_pool(HelperPool& pool);

void* run_helper(void* pool) {
  auto& held = *static_cast<HelperPool*>(pool);
  // The helper was started away from its starter's processor; from now on it may run on any.
  if (held.processors_known) sched_setaffinity(0, sizeof held.processors, &held.processors);
  serve_helper_pool(held);
  return nullptr;
}

// Starts a thread running run_helper, on one of `processors` when given; false when it can't.
bool start_thread(HelperPool& pool, const cpu_set_t* processors) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started =
      (processors == nullptr || pthread_attr_setaffinity_np(&attributes, sizeof *processors, processors) == 0) &&
      pthread_create(&thread, &attributes, run_helper, &pool) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

// Starts one helper, counted already in `live` and `coming`; false when no thread can be had.
//
// A new thread is queued on its starter's processor more often than not, and waits there until the
// starter sleeps or its time slice ends, which can be most of a request (helpers started for a
// request's first work waited up to 3.5 ms). So a helper starts on another of the processors the
// process may use, and takes all of them back once it runs.
bool start_helper(HelperPool& pool) {
  cpu_set_t elsewhere = pool.processors;
  const int here = sched_getcpu();
  bool away = false;
  if (pool.processors_known && here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &elsewhere)) {
    CPU_CLR(here, &elsewhere);
    away = CPU_COUNT(&elsewhere) > 0;
  }
  if ((away && start_thread(pool, &elsewhere)) || start_thread(pool, nullptr)) return true;
  const std::lock_guard lock(pool.mutex);
  --pool.live;
  --pool.coming;
  // Every queued job may go untaken; with no helper at all, none would ever be taken.
  if (pool.live == 0) pool.jobs.clear();
  return false;
}

void serve_helper_pool(HelperPool& pool) {
  std::unique_lock lock(pool.mutex);
  --pool.coming;
  for (;;) {
    ++pool.waiting;
    pool.wake.wait(lock, [&] { return !pool.jobs.empty(); });
    --pool.waiting;
    std::function<void()> job = std::move(pool.jobs.front());
    pool.jobs.pop_front();
    const bool another = wants_helper(pool);
    if (another) {
      ++pool.live;
      ++pool.coming;
    }
    lock.unlock();
    if (another) start_helper(pool);
    job();
    job = nullptr;
    lock.lock();
  }
}

}  // namespace

void hand_to_helpers(const std::function<void()>& job, unsigned copies) {
  HelperPool& pool = helper_pool();
  std::unique_lock lock(pool.mutex);
  for (unsigned k = 0; k < copies; ++k) pool.jobs.push_back(job);
  const bool start = pool.waiting + pool.coming == 0 && wants_helper(pool);
  if (start) {
    ++pool.live;
    ++pool.coming;
  }
  // One waiting helper is woken for each copy: waking them all would wake most for nothing.
  const unsigned woken = std::min(copies, pool.waiting);
  lock.unlock();
  for (unsigned k = 0; k < woken; ++k) pool.wake.notify_one();
  if (start) start_helper(pool);
}

unsigned helper_limit() { return helper_pool().limit; }

unsigned helpers_per_share(unsigned wanted) {
  static const unsigned others = std::max(1u, std::thread::hardware_concurrency()) - 1;
  return std::min(wanted, others);
}

}  // namespace morvik::engine::detail
