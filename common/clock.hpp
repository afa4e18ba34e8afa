#pragma once
// Time as the program reads it: a steady clock for deadlines and the wall clock for stamps, both
// through one injectable interface so that tests set the time instead of sleeping.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace morvik {

class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock (may jump when the machine's time is set).
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // A clock that never goes backwards; the only one to measure deadlines against.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

// The machine's clocks. Safe from any thread; lives for the whole program.
const Clock& real_clock();

// A clock that moves only when told to. Safe from any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{});

  std::chrono::system_clock::time_point wall_now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;

  void set_wall(std::chrono::system_clock::time_point wall);
  // Moves both clocks forward by `step`.
  void advance(std::chrono::nanoseconds step);

 private:
  std::atomic<std::chrono::system_clock::duration::rep> wall_;
  std::atomic<std::chrono::steady_clock::duration::rep> steady_;
};

// Whole seconds since 1970-01-01 00:00 UTC, the remainder dropped; 0 for any time before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);

// The same read from `clock` (the machine's by default): the stamp records carry. Safe from any thread.
inline std::uint64_t now_secs(const Clock& clock = real_clock()) { return unix_seconds(clock.wall_now()); }

}  // namespace morvik
