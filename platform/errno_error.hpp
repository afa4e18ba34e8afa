#pragma once
// The error of the system call that failed last on this thread, as a std::error_code.

#include <cerrno>
#include <system_error>

namespace morvik::platform {

inline std::error_code errno_error() { return {errno, std::generic_category()}; }

}  // namespace morvik::platform
