#pragma once
// The clock as the desktop program stamps records with it.

#include <cstdint>

#include "common/clock.hpp"

namespace morvik::ide {

// Whole seconds since 1970-01-01 00:00 UTC (the remainder dropped; 0 before 1970), read from `clock`
// (the machine's by default). Safe from any thread.
inline std::uint64_t now_secs(const Clock& clock = real_clock()) { return unix_seconds(clock.wall_now()); }

}  // namespace morvik::ide
