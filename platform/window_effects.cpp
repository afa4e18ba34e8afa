/*
 * Each operation ignores its window handle and keeps no state, so a null handle gets the same
 * fixed answer.
 */
#include "platform/window_effects.hpp"

namespace morvik::platform {

std::expected<void, std::string> apply_mica(void*) {
  return std::unexpected("this system's window manager draws no Mica backdrop");
}

std::expected<void, std::string> apply_acrylic(void*) {
  return std::unexpected("this system's window manager draws no acrylic backdrop");
}

// Empty braces build the success value, so clearing without a prior apply succeeds.
std::expected<void, std::string> clear_mica(void*) { return {}; }

std::expected<void, std::string> clear_acrylic(void*) { return {}; }

}  // namespace morvik::platform
