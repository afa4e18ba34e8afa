#pragma once
// The display name of a repository folder. Pure, safe from any thread.

#include <filesystem>
#include <string>

namespace morvik::ide {

// The folder's last component as text (bytes that are not valid UTF-8 replaced), trailing
// separators ignored; "repository" when the path has none ("/", "", "..").
std::string repository_name_of_path(const std::filesystem::path& folder);

}  // namespace morvik::ide
