#pragma once
// What a path names on disk, asked without throwing: a path that cannot be looked at (missing, a
// folder that may not be searched, empty) names neither a folder nor a file. Links are followed.

#include <filesystem>
#include <system_error>

namespace morvik::fs {

inline bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

inline bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace morvik::fs
