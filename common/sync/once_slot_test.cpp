/*
 * Checks that a slot keeps the first value it gets, whether from set() or from racing
 * get_or_init() calls, and that a failed attempt doesn't use it up.
 */
#include "common/sync/once_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvik::sync {
namespace {

TEST(OnceSlot, IsFilledOnceAndKeepsItsFirstValue) {
  OnceSlot<std::string> slot;
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_TRUE(slot.set("first"));
  EXPECT_FALSE(slot.set("second"));
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ(*slot.get(), "first");
  EXPECT_EQ(slot.get_or_init([] { return std::string("third"); }), "first");
}

TEST(OnceSlot, ConcurrentFillersMakeTheValueOnce) {
  OnceSlot<int> slot;
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  std::atomic<int> disagreements{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread offers its own number, so a second fill would show up as a differing value as
      // well as in the count.
      const int& value = slot.get_or_init([&] {
        ++made;
        return t;
      });
      if (slot.get() == nullptr || *slot.get() != value) ++disagreements;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(disagreements.load(), 0);
}

TEST(OnceSlot, AFailedFillLeavesItEmpty) {
  OnceSlot<int> slot;
  // The throw comes before anything is stored or marked as filled, so the later call can still
  // make its 4.
  EXPECT_THROW(slot.get_or_init([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_EQ(slot.get_or_init([] { return 4; }), 4);
}

}  // namespace
}  // namespace morvik::sync
