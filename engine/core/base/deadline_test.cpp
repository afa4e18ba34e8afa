#include "engine/core/base/deadline.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace morvik::engine {
namespace {

using namespace std::chrono_literals;

TEST(RequestDeadline, AnswersLateAndEndsTheProcessWhenTheRequestIsStuck) {
  EXPECT_EXIT(
      {
        RequestDeadline deadline(
            100ms, [] { std::fputs("ran out of time\n", stderr); }, 3);
        std::this_thread::sleep_for(60s);  // a request stuck on something that never comes
        deadline.claim();
        std::fputs("answered\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "^ran out of time\n$");
}

TEST(RequestDeadline, NeverFiresOnceTheRequestHasClaimedItsAnswer) {
  EXPECT_EXIT(
      {
        RequestDeadline deadline(
            100ms, [] { std::fputs("ran out of time\n", stderr); }, 3);
        deadline.claim();
        std::this_thread::sleep_for(300ms);
        std::fputs("answered\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^answered\n$");
}

}  // namespace
}  // namespace morvik::engine
