/*
 * Checks the rounding to whole seconds, the clock moved by hand and the machine's clock. Exact
 * values are compared only on times the tests set themselves; the machine's clock is held to a
 * lower bound and read from threads while a child process exits.
 */
#include "common/clock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace morvik {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

TEST(Clock, UnixSecondsDropTheRemainderAndStopAtTheEpoch) {
  struct Case {
    system_clock::duration since_epoch;
    std::uint64_t secs;
  };
  // 1999 ms shows that the remainder is dropped, not rounded; -500 ms and a full day before the
  // epoch both have to stop at 0.
  for (const auto& c : std::initializer_list<Case>{{seconds(1), 1},
                                                   {milliseconds(1999), 1},
                                                   {seconds(0), 0},
                                                   {milliseconds(-500), 0},
                                                   {seconds(-86400), 0},
                                                   {seconds(1700000000), 1700000000}}) {
    EXPECT_EQ(unix_seconds(system_clock::time_point(c.since_epoch)), c.secs) << c.since_epoch.count();
  }
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(system_clock::time_point(seconds(100)));
  const auto steady = clock.steady_now();
  EXPECT_EQ(clock.wall_now(), system_clock::time_point(seconds(100)));
  clock.advance(milliseconds(2500));
  // 100 s plus 2.5 s is 102.5 s, and the half second is dropped.
  EXPECT_EQ(unix_seconds(clock.wall_now()), 102u);
  EXPECT_EQ(clock.steady_now() - steady, milliseconds(2500));
  clock.set_wall(system_clock::time_point(seconds(5)));
  EXPECT_EQ(unix_seconds(clock.wall_now()), 5u);
  EXPECT_EQ(clock.steady_now() - steady, milliseconds(2500));  // setting the wall clock leaves the steady one
}

// A thread of the program's own may still read the time while the program ends, after its
// statics are gone: the machine's clock is never taken down.
TEST(RealClock, ThreadsStillReadingItAsTheProgramEndsKeepReadingIt) {
  // The threadsafe style runs the test binary afresh for the child instead of only forking, so the
  // child's threads start in a clean process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit destroys the statics while the four threads are still looping. The child must end
  // with code 0 and print nothing to stderr.
  EXPECT_EXIT(
      {
        std::atomic<int> reading{0};
        for (int i = 0; i < 4; ++i) {
          std::thread([&reading] {
            // The count lets the child hold back its exit until all four threads are running.
            reading.fetch_add(1);
            while (true) (void)real_clock().steady_now();
          }).detach();
        }
        while (reading.load() < 4) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::IsEmpty())
      << "a thread read the clock after it was taken down";
}

TEST(NowSecs, CountsWholeSecondsFromTheEpochAndNothingBeforeIt) {
  using std::chrono::system_clock;
  ManualClock clock(system_clock::time_point(std::chrono::seconds(1)));
  EXPECT_EQ(now_secs(clock), 1u);
  clock.set_wall(system_clock::time_point(std::chrono::seconds(-30)));
  EXPECT_EQ(now_secs(clock), 0u);
  // With no argument the machine's clock is read, so only a lower bound can be expected.
  EXPECT_GT(now_secs(), 1700000000u);
}

}  // namespace
}  // namespace morvik
