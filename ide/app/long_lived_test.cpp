#include "ide/app/long_lived.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

TEST(LongLivedThread, RunsNamedRoundsAndAStopWakesItsSleep) {
  std::promise<std::string> first_round;
  std::atomic<int> rounds = 0;
  {
    LongLivedThread thread("screen-watch", 1h, LongLivedThread::Start::round_first, [&] {
      if (rounds++ == 0) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        first_round.set_value(name);
      }
      return true;
    });
    EXPECT_EQ(first_round.get_future().get(), "screen-watch");
  }  // stopping does not wait out the hour
  EXPECT_EQ(rounds.load(), 1);

  LongLivedThread sleeper("preview-sweep", 1h, LongLivedThread::Start::sleep_first, [&] {
    ++rounds;
    return true;
  });
  sleeper.stop();
  sleeper.stop();
  EXPECT_EQ(rounds.load(), 1);
}

TEST(LongLivedThread, EndsWhenItsRoundHasNothingLeftAndSurvivesAFailingRound) {
  std::atomic<int> rounds = 0;
  std::promise<void> ended;
  LongLivedThread thread("file-claims", 1ms, LongLivedThread::Start::round_first, [&] {
    const int n = ++rounds;
    if (n == 1) throw std::runtime_error("one bad round");
    if (n == 3) {
      ended.set_value();
      return false;
    }
    return true;
  });
  ended.get_future().wait();
  thread.stop();
  EXPECT_EQ(rounds.load(), 3);
}

}  // namespace
}  // namespace morvik::ide
