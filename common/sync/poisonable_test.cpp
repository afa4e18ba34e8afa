/*
 * Pins down when an exception leaves a Poisonable poisoned, how its value is reached and repaired
 * afterwards, and that increments from several threads are not lost.
 */
#include "common/sync/poisonable.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace morvik::sync {
namespace {

TEST(Poisonable, AHolderLeavingByExceptionPoisonsItForLaterTakers) {
  Poisonable<std::vector<int>> store;
  // The temporary guard dies at the end of this statement, so the next one can take the lock
  // again.
  ASSERT_TRUE(store.lock().has_value());
  (*store.lock())->push_back(1);
  EXPECT_FALSE(store.poisoned());

  EXPECT_THROW(
      {
        auto guard = store.lock();
        (*guard)->push_back(2);
        throw std::runtime_error("half done");
      },
      std::runtime_error);

  EXPECT_TRUE(store.poisoned());
  EXPECT_FALSE(store.lock().has_value());
  // What was left can still be read and repaired on purpose.
  {
    auto guard = store.lock_anyway();
    EXPECT_EQ(*guard, (std::vector<int>{1, 2}));
    guard->pop_back();
  }
  store.clear_poison();
  ASSERT_TRUE(store.lock().has_value());
  EXPECT_EQ(**store.lock(), std::vector<int>{1});
}

TEST(Poisonable, AnExceptionThrownBeforeTheLockWasTakenDoesNotPoison) {
  Poisonable<int> value(0);
  try {
    struct TakesLockWhileUnwinding {
      Poisonable<int>& value;
      // Runs while the runtime_error is already unwinding, so this guard is both taken and
      // released with an exception in flight. Poisoning on that alone would fail the test.
      ~TakesLockWhileUnwinding() { **value.lock() += 1; }  // a clean-up that finishes normally
    } cleanup{value};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.poisoned());
  EXPECT_EQ(**value.lock(), 1);
}

TEST(Poisonable, GuardsSerialiseThreads) {
  Poisonable<long> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) **counter.lock() += 1;
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 10000 increments; a lost update would leave less.
  EXPECT_EQ(**counter.lock(), 80000);
}

}  // namespace
}  // namespace morvik::sync
