#pragma once
// When a file came into being. Safe from any thread.

#include <chrono>
#include <filesystem>
#include <optional>

namespace morvik::platform {

// The file's creation (birth) time; where the file system keeps none, its last modification time.
// None when the file's metadata cannot be read.
std::optional<std::chrono::system_clock::time_point> file_created_at(const std::filesystem::path& file);

}  // namespace morvik::platform
