#pragma once
// Making and writing inside a folder below a trusted one without following a symbolic link on the
// way: each step opens the next folder itself, so a link or a file planted where a folder should
// be is refused instead of being followed somewhere else. Safe from any thread.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace morvik::platform {

// Opens `base` (followed as given), then each of `parts` below it in turn, making the ones that are
// missing. Fails with the system's error when a part is a link, a file, or cannot be made or opened.
std::expected<UniqueFd, std::error_code> open_folder_below(const std::filesystem::path& base,
                                                           std::span<const std::string> parts);

enum class Existing : std::uint8_t { replace, keep };

// Writes `bytes` as the file `name` in the open folder, never through a link. With `keep`, a file
// that is already there is left as it is (and is no failure).
std::expected<void, std::error_code> write_file_in(const UniqueFd& folder, std::string_view name,
                                                   std::string_view bytes, Existing existing);

}  // namespace morvik::platform
