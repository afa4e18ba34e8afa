#pragma once
// The one way the desktop program runs a short-lived program and waits for its answer under a time
// limit: everything it writes is captured, and a child that runs past the limit is stopped.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/process.hpp"

namespace morvik::platform {

struct CapturedOutput {
  std::uint32_t status = 0;  // the exit code (128 + signal when a signal ended it); 0 is success
  std::string stdout_bytes;  // everything written to standard output, in order, undecoded
  std::string stderr_bytes;  // the same for standard error
};

// Runs `command` with standard input from /dev/null and both outputs captured whole (whatever the
// command said for its streams), and waits for it at most `limit`. Blocks the calling thread: call
// it from worker threads only. Safe from any number of threads at once.
//
// Fails with a lower-case fragment for the caller's own sentence:
// - "could not be started: " + the system's error (nothing is left running);
// - "it could not be waited for: " + the system's error;
// - "it did not answer within {limit} s, so it was stopped" (the child was killed and reaped; its
//   output is dropped). Callers tell a time-out by the words "did not answer within".
// A non-zero exit code is no failure. Once the child has ended, output that descendants still
// write is collected only until the limit (and at most a second), so a process the child left
// behind holding its pipes cannot hold up the answer.
std::expected<CapturedOutput, std::string> spawn_child_captured(Command command, std::chrono::nanoseconds limit);

// The limit in seconds as the time-out sentence writes it: single precision, the shortest text that
// reads back the same, without a trailing ".0" ("3", "10", "2.5").
std::string limit_seconds_text(std::chrono::nanoseconds limit);

}  // namespace morvik::platform
