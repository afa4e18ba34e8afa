#pragma once
// Handing a file or folder of the person's own places to the system: opened with its default
// handler, or shown in its folder. A program or a launcher kept in a repository is never started
// this way; it is shown in its folder instead.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

// `path` with each non-empty "/"-separated piece of `rel` appended.
std::filesystem::path path_with_rel(std::string_view path, std::optional<std::string_view> rel);

// True for what opening would run rather than show: a regular file with an execute permission
// bit, or a ".desktop" launcher (any letter case).
bool opening_would_run(const std::filesystem::path& file);

// Checks the target with `path_in_projects` against `allowed`, then opens it (or reveals it when
// `reveal`, or when opening would run it). Fails with the sentences of `path_in_projects` or
// "{path} could not be opened ({error})", {path} with its control characters shown as pictures.
std::expected<void, std::string> open_project_path(std::string_view path, std::optional<std::string_view> rel,
                                                   bool reveal, const std::vector<std::string>& allowed);

}  // namespace morvik::ide
