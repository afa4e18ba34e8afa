#pragma once
// Starting a program the caller does not wait for (a handler for an address, a program that lives
// on after us), without leaving a zombie behind.

#include <sys/types.h>

#include <expected>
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

}  // namespace morvik::platform
