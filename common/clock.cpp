/*
 * Answers time queries from the machine's clocks through one shared object, or from two atomic
 * tick counters that the caller sets and advances. Both sit behind the same interface, so
 * unix_seconds treats a wall time from either alike.
 */
#include "common/clock.hpp"

namespace morvik {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

// Never destroyed: a detached thread may still read the time after the program's statics are gone.
const Clock& real_clock() {
  static const auto* clock = new RealClock;
  return *clock;
}

// The steady count starts at zero whatever the wall time is, so only differences between its
// readings carry meaning.
ManualClock::ManualClock(std::chrono::system_clock::time_point wall)
    : wall_(wall.time_since_epoch().count()), steady_(0) {}

std::chrono::system_clock::time_point ManualClock::wall_now() const {
  return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(wall_.load()));
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(steady_.load()));
}

void ManualClock::set_wall(std::chrono::system_clock::time_point wall) { wall_.store(wall.time_since_epoch().count()); }

void ManualClock::advance(std::chrono::nanoseconds step) {
  // The two additions are separate atomic steps: a reader on another thread can see the wall clock
  // moved and the steady one not yet.
  wall_.fetch_add(std::chrono::duration_cast<std::chrono::system_clock::duration>(step).count());
  steady_.fetch_add(std::chrono::duration_cast<std::chrono::steady_clock::duration>(step).count());
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  // system_clock counts from the Unix epoch (guaranteed since C++20).
  const auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  // floor rounds down, so 500 ms before 1970 gives -1, which the unsigned cast would turn into a
  // huge number.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace morvik
