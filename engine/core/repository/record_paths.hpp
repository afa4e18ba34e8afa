#pragma once
// Path normalisation and canonical paths, as the engine compares, keys and reports repository paths.

#include <expected>
#include <filesystem>
#include <string>

namespace morvik::engine {

// `path` made absolute against the current folder and folded lexically: "." dropped, each ".."
// removing the last name kept (never climbing above the root). No disk access besides asking for
// the current folder; when that fails a relative path stays relative. Never fails.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// The normalised path with every symbolic link followed, component by component (at most 40 links;
// beyond that it fails with "ELOOP: too many symbolic links"). Fails with the system's error, as
// "<message> (os error N)", when the path or one of its components cannot be examined, in
// particular when it does not exist.
std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path);

}  // namespace morvik::engine
