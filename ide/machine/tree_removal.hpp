#pragma once
// Taking away a file, a link or a folder of the program's own, reaching nothing outside it: a link
// goes as a link with its target untouched, and a folder holding a mount point, a link that cannot
// be read or a folder that cannot be listed is left exactly as it was. Blocks while it walks.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/tree_removal.hpp"

namespace morvik::ide {

// One link met on the way, with what it points at.
using LinkRecord = platform::TreeLink;

// Removes `path` whole and answers the links taken out on the way, or why nothing (or, for a
// removal refused midway, not everything) was removed, in one sentence.
std::expected<std::vector<LinkRecord>, std::string> remove_tree(const std::filesystem::path& path);

// The first mount point of another file system (a bind mount included) met inside `folder`, or
// `folder` itself when it is one; none when the walk meets none (or cannot read far enough to tell).
std::optional<std::filesystem::path> mount_inside(const std::filesystem::path& folder);

}  // namespace morvik::ide
