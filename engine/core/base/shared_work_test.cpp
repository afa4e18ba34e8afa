#include "engine/core/base/shared_work.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace morvik::engine {
namespace {

// Every item's run count, to find one run twice or never.
struct ItemRuns {
  explicit ItemRuns(std::size_t count) : runs(count) {}
  void expect_each_once(const std::string& label) const {
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << label << " item " << i;
  }
  std::vector<std::atomic<int>> runs;
};

// Holds every helper of the process in work of its own until released, so that nothing handed to
// the helpers meanwhile is taken by one.
class SaturatedHelpers {
 public:
  SaturatedHelpers() {
    const unsigned limit = detail::helper_limit();
    for (unsigned k = 0; k < limit; ++k) {
      held_.push_back(side_work([this] {
        held_count_.fetch_add(1);
        held_count_.notify_all();
        released_.wait(false);
        return std::this_thread::get_id();
      }));
    }
    for (unsigned n; (n = held_count_.load()) < limit;) held_count_.wait(n);
  }
  ~SaturatedHelpers() {
    released_.store(true);
    released_.notify_all();
    for (auto& h : held_) EXPECT_NE(h.get(), std::this_thread::get_id());
  }

 private:
  std::atomic<unsigned> held_count_{0};
  std::atomic<bool> released_{false};
  std::vector<SideWork<std::thread::id>> held_;
};

TEST(ShareItems, RunsEveryItemOnceWhateverTheCountTheHelpersAskedForAndHowManyCallsComeInARow) {
  // No helper asked for, and more than the process keeps, included.
  for (const unsigned helpers : {0u, 1u, k_share_helpers, 6u, 64u}) {
    for (const std::size_t count : {0, 1, 63, 64, 65, 1000, 20000}) {
      ItemRuns items(count);
      const auto run = [&](std::size_t i) { items.runs[i].fetch_add(1); };
      share_items(count, run, helpers);
      items.expect_each_once("count " + std::to_string(count) + ", helpers " + std::to_string(helpers));
    }
  }
  // Helpers that come late for one call must find nothing of it, and never an item of the next.
  for (int round = 0; round < 2000; ++round) {
    const std::size_t count = 64 + static_cast<std::size_t>(round % 7);
    ItemRuns items(count);
    share_items(count, [&](std::size_t i) { items.runs[i].fetch_add(1); });
    items.expect_each_once("round " + std::to_string(round));
  }
}

TEST(ShareItems, ReturnsOnlyWhenTheItemsHelpersTookAreDone) {
  // An item a helper took finishes only after every item was taken, so a call that returned once
  // its own thread ran out of items would find it unfinished.
  constexpr std::size_t count = 20000;
  const auto caller = std::this_thread::get_id();
  std::atomic<std::size_t> taken{0};
  ItemRuns items(count);
  for (int round = 0; round < 20; ++round) {
    taken.store(0);
    for (auto& r : items.runs) r.store(0);
    share_items(count, [&](std::size_t i) {
      std::size_t now = taken.fetch_add(1) + 1;
      if (now == count) taken.notify_all();
      if (std::this_thread::get_id() != caller)
        while ((now = taken.load()) < count) taken.wait(now);
      items.runs[i].fetch_add(1);
    });
    items.expect_each_once("round " + std::to_string(round));
  }
}

TEST(ShareItems, RunsEveryItemOnceWhenCallsAreNestedInItemsAndInSideWork) {
  constexpr std::size_t outer = 100, inner = 200;
  ItemRuns items(outer * inner);
  share_items(outer, [&](std::size_t o) {
    share_items(inner, [&](std::size_t i) { items.runs[o * inner + i].fetch_add(1); });
  });
  items.expect_each_once("nested");

  std::vector<SideWork<std::size_t>> sides;
  ItemRuns beside(8 * 500);
  for (std::size_t s = 0; s < 8; ++s)
    sides.push_back(side_work([&beside, s] {
      share_items(500, [&](std::size_t i) { beside.runs[s * 500 + i].fetch_add(1); });
      return s;
    }));
  for (std::size_t s = 0; s < sides.size(); ++s) EXPECT_EQ(sides[s].get(), s);
  beside.expect_each_once("in side work");
}

TEST(ShareItems, TheCallerDoesEveryItemWhenEveryHelperIsBusy) {
  const SaturatedHelpers busy;
  ItemRuns items(5000);
  std::atomic<int> elsewhere{0};
  const auto caller = std::this_thread::get_id();
  share_items(items.runs.size(), [&](std::size_t i) {
    items.runs[i].fetch_add(1);
    if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
  });
  items.expect_each_once("saturated");
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST(Helpers, RunOnEveryProcessorTheProcessMayUse) {
  // A helper starts away from the processor of the thread that starts it; once running it must
  // take back every processor, or the process would run on one fewer for each helper.
  cpu_set_t process;
  ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
  const unsigned limit = detail::helper_limit();
  std::atomic<unsigned> held{0};
  std::atomic<bool> released{false};
  std::vector<SideWork<bool>> helpers;
  for (unsigned k = 0; k < limit; ++k) {
    helpers.push_back(side_work([&] {
      cpu_set_t mine;
      const bool everywhere = sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_EQUAL(&mine, &process);
      held.fetch_add(1);
      held.notify_all();
      released.wait(false);
      return everywhere;
    }));
  }
  for (unsigned n; (n = held.load()) < limit;) held.wait(n);
  released.store(true);
  released.notify_all();
  for (unsigned k = 0; k < limit; ++k) EXPECT_TRUE(helpers[k].get()) << "helper " << k;
}

TEST(SideWork, WorkNotBegunByAHelperRunsOnTheThreadThatAsksForIt) {
  const auto asker = std::this_thread::get_id();
  {
    const SaturatedHelpers busy;
    auto where = side_work([] { return std::this_thread::get_id(); });
    EXPECT_EQ(where.get(), asker);
    // Side work waiting on side work still queued does not wait for a helper either.
    auto outer = side_work([] { return side_work([] { return 7; }).get() * 6; });
    EXPECT_EQ(outer.get(), 42);
  }
  // Work dropped unasked still runs, once, before its result is gone.
  auto runs = std::make_shared<std::atomic<int>>(0);
  {
    const SaturatedHelpers busy;
    auto dropped = side_work([runs] { runs->fetch_add(1); });
  }
  EXPECT_EQ(runs->load(), 1);
  {
    auto waited = side_work([runs] { runs->fetch_add(1); });
    waited.wait();
    waited = side_work([runs] { runs->fetch_add(1); });
  }
  EXPECT_EQ(runs->load(), 3);
}

TEST(SideWork, GivesResultsInTheOrderAskedAndCarriesWhatTheWorkThrew) {
  std::vector<SideWork<std::string>> results;
  for (int i = 0; i < 200; ++i) results.push_back(side_work([](int n) { return std::to_string(n * n); }, i));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(results[i].get(), std::to_string(i * i));

  const auto throws = [] {
    throw std::runtime_error("the work failed");
    return 0;
  };
  auto beside = side_work(throws);
  EXPECT_THROW(
      {
        try {
          beside.get();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "the work failed");
          throw;
        }
      },
      std::runtime_error);
  const SaturatedHelpers busy;
  auto asked = side_work(throws);
  EXPECT_THROW(asked.get(), std::runtime_error);
}

}  // namespace
}  // namespace morvik::engine
