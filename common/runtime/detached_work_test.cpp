#include "common/runtime/detached_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "common/runtime/runtime.hpp"

namespace morvik::runtime {
namespace {

using namespace std::chrono_literals;

TEST(DetachedWork, TheWaitLastsUntilASpawnedThreadHasEndedAndLetGoOfWhatItHeld) {
  std::promise<void> release;
  auto held = std::make_shared<int>(7);
  const std::weak_ptr<int> watched = held;
  spawn_thread("held", [held = std::move(held), go = release.get_future().share()] { go.wait(); });
  EXPECT_FALSE(detached_work().wait_for_none(50ms));
  release.set_value();
  ASSERT_TRUE(detached_work().wait_for_none(10s));
  EXPECT_TRUE(watched.expired()) << "the count dropped while the thread still held its job's state";
}

}  // namespace
}  // namespace morvik::runtime
