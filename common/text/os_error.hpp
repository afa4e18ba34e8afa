#pragma once
// The one way the program writes an operating-system error into a sentence: the system's message,
// then " (os error N)". Safe from any thread.

#include <string>
#include <system_error>

namespace morvik::text {

// "No such file or directory (os error 2)" for code 2 (ENOENT).
std::string os_error_text(int code);
// The same for a system error; an error of the program's own category is its message alone.
std::string os_error_text(const std::error_code& error);

// The same for the calling thread's current `errno`.
std::string last_os_error_text();

}  // namespace morvik::text
