#pragma once
// Path normalisation and canonical paths, as the engine compares, keys and reports repository paths.

#include <expected>
#include <filesystem>
#include <optional>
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

// The canonical form of `path` or of its nearest ancestor that resolves on disk; nothing when none
// does. Reads the disk, writes nothing, never fails.
std::optional<std::filesystem::path> canonical_existing_ancestor(const std::filesystem::path& path);

// Whether `path` lies outside `root`, comparing texts: false when equal or when `path` continues
// `root` with "/".
bool is_outside_root(const std::filesystem::path& root, const std::filesystem::path& path);

// Whether the nearest existing ancestor `ancestor` of a path about to be written under `root` (both
// canonical) leads out of `root`: it is neither `root`, inside it, nor one of the folders above a
// `root` that does not exist yet.
bool leads_outside_root(const std::filesystem::path& root, const std::filesystem::path& ancestor);

}  // namespace morvik::engine
