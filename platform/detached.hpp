#pragma once
// Starting a program the caller does not wait for (a handler for an address, a program that lives
// on after us), without leaving a zombie behind.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "platform/process.hpp"

namespace morvik::platform {

// Starts `command` in a session of its own (whatever it said for grouping), so it is out of reach
// of our terminal's signals and may outlive the program, and answers its pid. It is started as
// `spawn` starts every child (default signal mask and dispositions, only its own descriptors).
// Once it ends it is reaped by one thread shared by all such children; while it runs it is never
// signalled, also not when the program ends. Fails, with nothing left running, as `spawn` fails.
// Safe from any thread.
std::expected<pid_t, std::error_code> start_detached(Command command);

// How a program started by `start_detached_watched` stood once the wait was over.
struct DetachedStart {
  pid_t pid = -1;
  // The exit code (128 + the signal) when it ended with a failure within the wait; none when it
  // ended with success or still ran.
  std::optional<int> failed;
  // What it wrote to standard error until then, undecoded: at most its last 64 KiB. Earlier bytes
  // are dropped as they come, so a program that writes without end takes no more memory than that.
  std::string said;
  // Whether earlier bytes were dropped: the first line of `said` may then be the end of a longer one.
  bool said_cut = false;
};

// Starts `command` as `start_detached` does, with its standard error on a pipe (whatever it said
// for it), and waits at most `wait` for its end, reading what it writes there meanwhile. One that
// ends within the wait is reaped here; one still running then is left to run, never signalled, and
// reaped by the shared thread when it ends. Whatever it, or a program it started, writes to the
// pipe after the wait is read and dropped by that thread, so a late writer never meets a closed
// pipe. Blocks the calling thread for up to `wait`. Fails as `spawn` fails. Safe from any thread.
std::expected<DetachedStart, std::error_code> start_detached_watched(Command command, std::chrono::nanoseconds wait);

}  // namespace morvik::platform
