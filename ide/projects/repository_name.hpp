#pragma once
// The display name of a repository folder. Pure, safe from any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide {

// The folder's last normal component as the text holds it, trailing separators and "." components
// passed over: "/home/ann/repo/." gives "repo". Empty when the path has none: empty, a root, or
// ending in "..". A view into `path`.
std::string_view last_normal_component(std::string_view path);

// The folder's last normal component as text (bytes that are not valid UTF-8 replaced), trailing
// separators and "." components ignored: "/home/ann/repo/." gives "repo". "repository" when the
// path has none: empty, a root, or ending in "..".
std::string repository_name_of_path(const std::filesystem::path& folder);

}  // namespace morvik::ide
