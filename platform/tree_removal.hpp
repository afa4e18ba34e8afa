#pragma once
// Removing a file, a link or a whole folder so that nothing outside it is ever reached: the walk
// goes through open folder descriptors, never follows a link (a link is removed as a link, its
// target untouched) and never crosses into another mounted file system, a bind mount included.
// The tree is read whole before anything is removed, so a link that cannot be read, a folder that
// cannot be listed or a mount inside leaves it exactly as it was. Blocks while it walks; safe from
// any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace morvik::platform {

inline constexpr std::size_t k_tree_entry_limit = 2'000'000;

struct TreeLink {
  std::filesystem::path path;    // the link's own path
  std::filesystem::path target;  // what the link says, as read back
};

struct TreeRemovalFailure {
  enum class Kind : std::uint8_t {
    unreadable,       // `path` (the root) could not be read
    unlisted,         // the folder `path` could not be listed; nothing was removed
    link_unreadable,  // the link `path` could not be read; nothing was removed
    too_many,         // more than the entry limit under `path`; nothing was removed
    mount,            // `path` is a mount point inside the tree; nothing below it was touched
    not_removed,      // `path` could not be removed; what went before it stays removed
  };
  Kind kind;
  std::filesystem::path path;
  std::error_code error;
};

// Removes `path`: a link itself, a file, or a folder with everything in it. Answers the links taken
// out on the way, in the order the walk met them. A folder that refuses a removal for want of write
// permission is given it (when it is the caller's own) and the removal tried once more; read-only
// files go like any other.
std::expected<std::vector<TreeLink>, TreeRemovalFailure> remove_tree(const std::filesystem::path& path,
                                                                     std::size_t entry_limit = k_tree_entry_limit);

// Reads `path` as `remove_tree` does before it removes anything, and removes nothing: the links in
// it, or what would stop its removal (a mount inside, a link that cannot be read, a folder that
// cannot be listed, too many entries). A link or a file at `path` reads as nothing in the way.
std::expected<std::vector<TreeLink>, TreeRemovalFailure> survey_tree(const std::filesystem::path& path,
                                                                     std::size_t entry_limit = k_tree_entry_limit);

}  // namespace morvik::platform
