#include "platform/end_requests.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace morvik::platform {
namespace {

void (*disposition_of(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// A program started under `nohup` ignores the hang-up, and must go on ignoring it: only the
// signals that would have ended it are turned into requests.
TEST(EndRequests, TheSignalsThatWouldEndTheProgramBecomeCallsAndAnIgnoredOneStaysIgnored) {
  const auto hang_up_before = ::signal(SIGHUP, SIG_IGN);
  const auto terminate_before = ::signal(SIGTERM, SIG_DFL);
  const auto interrupt_before = ::signal(SIGINT, SIG_DFL);
  std::mutex mutex;
  std::vector<int> heard;
  {
    auto requests = EndRequests::listen([&](int signal) {
      std::lock_guard lock(mutex);
      heard.push_back(signal);
    });
    ASSERT_TRUE(requests) << requests.error().message();
    EXPECT_EQ(disposition_of(SIGHUP), SIG_IGN);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    const auto all_heard = [&] {
      std::lock_guard lock(mutex);
      return heard.size() == 2;
    };
    for (int i = 0; i < 3000 && !all_heard(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(EndRequests::listen([](int) {}).has_value()) << "a second listener at once";
  }
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<int>{SIGINT, SIGTERM}));
  // Once it is gone, the signals act as they did before.
  EXPECT_EQ(disposition_of(SIGTERM), SIG_DFL);
  EXPECT_EQ(disposition_of(SIGINT), SIG_DFL);
  EXPECT_EQ(disposition_of(SIGHUP), SIG_IGN);
  ::signal(SIGHUP, hang_up_before);
  ::signal(SIGTERM, terminate_before);
  ::signal(SIGINT, interrupt_before);
}

}  // namespace
}  // namespace morvik::platform
