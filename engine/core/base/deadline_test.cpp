#include "engine/core/base/deadline.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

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

// Deadlines let go one after another, their threads left to end on their own, never fire and never
// touch what their request has let go.
TEST(RequestDeadline, DeadlinesLetGoBeforeTheirLimitNeverFire) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 50; ++i) {
          auto late = std::make_shared<std::string>("ran out of time\n");
          RequestDeadline deadline(
              std::chrono::milliseconds(100 + i), [late] { std::fputs(late->c_str(), stderr); }, 3);
          if (i % 2 == 0) deadline.claim();
        }
        std::this_thread::sleep_for(400ms);
        std::fputs("answered\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^answered\n$");
}

}  // namespace
}  // namespace morvik::engine
