/*
 * Puts a host failure into words, the sentence first and its cause in parentheses.
 */
#include "extensions-host/host_error.hpp"

#include <array>

namespace morvik::extensions {

std::string_view cause_word(ErrorCause cause) {
  // Kept in ErrorCause's order, since the value is the index; at throws beyond 6.
  static constexpr std::array<std::string_view, 7> words = {"not-granted", "outside-scope", "not-found", "refused",
                                                            "timed-out",   "too-large",     "failed"};
  return words.at(static_cast<std::size_t>(cause));
}

std::string display_host_error(const HostError& error) {
  return error.says + " (" + std::string(cause_word(error.cause)) + ")";
}

}  // namespace morvik::extensions
