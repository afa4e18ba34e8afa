#pragma once
// The links in a folder tree, found without following any of them: what must be known before a
// folder is removed whole, so that a removal never reaches through a link.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvik::ide {

inline constexpr std::size_t k_link_walk_limit = 2'000'000;

// Every symbolic link under `folder` with its target. Fails with "{path} could not be read ({error})"
// when a folder in it cannot be read, and "{path} holds more than {limit} entries, too many to check
// for links" past `limit` entries. Blocks while it walks.
std::expected<std::vector<std::pair<std::filesystem::path, std::filesystem::path>>, std::string> find_links(
    const std::filesystem::path& folder, std::size_t limit = k_link_walk_limit);

}  // namespace morvik::ide
