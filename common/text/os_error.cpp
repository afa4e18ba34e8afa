#include "common/text/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace morvik::text {

std::string os_error_text(int code) {
  // The GNU strerror_r returns the message (possibly in a static buffer) and never fails; the plain
  // strerror is not safe across threads.
  char buffer[256];
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  // The program's own errors say what they mean; they are no system's.
  return error.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace morvik::text
