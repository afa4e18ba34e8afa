#pragma once
// Backdrops that the window manager draws behind a see-through window: Mica and acrylic. Each
// operation takes the window's native handle and gives nothing or the facility's error text.
// Linux window managers offer neither, so applying one always fails there and clearing succeeds.

#include <expected>
#include <string>

namespace morvik::platform {

std::expected<void, std::string> apply_mica(void* native_window);
std::expected<void, std::string> apply_acrylic(void* native_window);
std::expected<void, std::string> clear_mica(void* native_window);
std::expected<void, std::string> clear_acrylic(void* native_window);

}  // namespace morvik::platform
