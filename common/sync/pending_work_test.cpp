/*
 * Checks that waiting for no holds follows the hold itself, through moves and into detached
 * threads.
 */
#include "common/sync/pending_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace morvik::sync {
namespace {

using namespace std::chrono_literals;

TEST(PendingWork, AMovedHoldStaysHeldUntilItsNewOwnerGoes) {
  PendingWork work;
  EXPECT_TRUE(work.wait_for_none(0ms)) << "nothing held";
  std::optional<PendingWork::Hold> kept;
  {
    PendingWork::Hold first = work.hold();
    kept.emplace(std::move(first));
  }  // the moved-from hold releases nothing
  // Moving passed on the one count without adding another, so it is still 1 after `first` is gone.
  EXPECT_FALSE(work.wait_for_none(10ms));
  kept.reset();
  EXPECT_TRUE(work.wait_for_none(0ms));
}

TEST(PendingWork, AWaiterWakesWhenTheLastDetachedThreadsHoldGoes) {
  PendingWork work;
  std::atomic<int> finished = 0;
  for (int i = 0; i < 3; ++i) {
    // The hold is taken on the test's thread, before the new one starts, so the wait below can't
    // find a count of zero too early. It goes with the closure, after `finished` was raised.
    std::thread([&finished, hold = work.hold(), i] {
      std::this_thread::sleep_for(10ms * (i + 1));
      ++finished;
    }).detach();
  }
  EXPECT_TRUE(work.wait_for_none(std::chrono::minutes(1)));
  EXPECT_EQ(finished, 3);
}

}  // namespace
}  // namespace morvik::sync
