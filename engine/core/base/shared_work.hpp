#pragma once
// Work shared with the process's helper threads: many items (a brain's documents, a ledger's
// headings) taken in turn, and side work whose result is asked for later. The helpers are started
// at the first need and kept for the life of the process, so a request pays for a handful of
// thread starts, not one per piece of work.

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace morvik::engine {

namespace detail {

// Queues `copies` copies of `job` for the helpers, each copy run by one helper when one is free.
// A job is never required to run: whoever queued it gets its work done without it if need be, and
// a copy taken after that must find nothing left to do. Nothing is queued when no helper thread
// can be had. `job` must not throw. Safe from any thread, a helper's included.
void hand_to_helpers(const std::function<void()>& job, unsigned copies);

// The most helpers the process keeps (at least three).
unsigned helper_limit();

// The helpers a share_items call that wants `wanted` of them asks for: as many, or one for each
// processor besides the caller's where the machine has fewer.
unsigned helpers_per_share(unsigned wanted);

}  // namespace detail

// How many helpers share_items asks for unless told otherwise.
inline constexpr unsigned k_share_helpers = 3;

// Calls each(i) once for every i below count: on this thread alone for fewer than 64 items,
// otherwise on it and on up to `helpers` helpers that are free, each taking the next item in turn.
// Returns when every item is done. `each` must not throw; the caller keeps each item's failure with
// its result. With every helper busy (or none to be had) this thread does all the items, so a call
// made from a helper's work never waits for a free helper.
template <class Each>
void share_items(std::size_t count, const Each& each, unsigned helpers = k_share_helpers) {
  if (count < 64) {
    for (std::size_t i = 0; i < count; ++i) each(i);
    return;
  }
  // A helper holds the count of items taken and done, never this call's frame: it reaches `each`
  // only for an item it took, which this call waits for, and a helper that comes after the last
  // item was taken finds nothing to do.
  struct Progress {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
  };
  const auto progress = std::make_shared<Progress>();
  const Each* items = &each;
  const auto work = [progress, count, items] {
    std::size_t mine = 0;
    for (std::size_t i; (i = progress->next.fetch_add(1)) < count; ++mine) (*items)(i);
    if (mine > 0 && progress->done.fetch_add(mine) + mine == count) progress->done.notify_all();
  };
  detail::hand_to_helpers(work, detail::helpers_per_share(helpers));
  work();
  for (std::size_t done; (done = progress->done.load()) < count;) progress->done.wait(done);
}

// The result of work handed to the helpers (by side_work), like a std::future: get() gives its
// value or throws what the work threw. Work that no helper has begun when its result is asked for
// (get, wait, or the end of this object) is done there and then on the asking thread, so nothing
// ever waits on work still queued. The work always runs, exactly once, before this object ends.
template <class R>
class SideWork {
 public:
  SideWork() = default;
  explicit SideWork(std::packaged_task<R()> task)
      : state_(std::make_shared<State>(std::move(task))), result_(state_->task.get_future()) {
    // A helper that comes after the work was done (or its result let go) finds nothing to do.
    const auto job = [state = std::weak_ptr<State>(state_)] {
      if (const auto held = state.lock()) held->run_once();
    };
    detail::hand_to_helpers(job, 1);
  }
  SideWork(SideWork&&) noexcept = default;
  SideWork& operator=(SideWork&& other) noexcept {
    finish();
    state_ = std::move(other.state_);
    result_ = std::move(other.result_);
    return *this;
  }
  ~SideWork() { finish(); }

  bool valid() const { return result_.valid(); }
  void wait() {
    state_->run_once();
    result_.wait();
  }
  R get() {
    state_->run_once();
    return result_.get();
  }

 private:
  struct State {
    explicit State(std::packaged_task<R()> t) : task(std::move(t)) {}
    void run_once() {
      if (!taken.exchange(true)) task();
    }
    std::atomic<bool> taken{false};
    std::packaged_task<R()> task;
  };
  void finish() noexcept {
    if (result_.valid()) wait();
  }

  std::shared_ptr<State> state_;
  std::future<R> result_;
};

// Hands f(args...) to the helpers, with f and args copied as std::async copies them.
template <class F, class... Args>
auto side_work(F&& f, Args&&... args) {
  using R = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
  return SideWork<R>(
      std::packaged_task<R()>([f = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable -> R {
        return std::invoke(std::move(f), std::move(args)...);
      }));
}

}  // namespace morvik::engine
