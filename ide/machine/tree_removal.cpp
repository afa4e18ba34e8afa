/*
 * Hands removal to the platform layer and turns its typed failures into one-sentence messages.
 * `remove_tree` passes the link records through on success and otherwise names the path where the
 * walk stopped, which may lie below the one asked for. `mount_inside` runs only the survey, so it
 * removes nothing.
 */
#include "ide/machine/tree_removal.hpp"

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

std::expected<std::vector<LinkRecord>, std::string> remove_tree(const std::filesystem::path& path) {
  auto removed = platform::remove_tree(path);
  if (!removed) {
    using Kind = platform::TreeRemovalFailure::Kind;
    const platform::TreeRemovalFailure& failure = removed.error();
    const std::string at = text::lossy_utf8(failure.path.native());
    const std::string error = "(" + text::os_error_text(failure.error) + ")";
    switch (failure.kind) {
      case Kind::unreadable:
        return std::unexpected(at + " could not be read " + error);
      case Kind::unlisted:
        return std::unexpected(at + " could not be read " + error + ", so it was not checked for links");
      case Kind::link_unreadable:
        return std::unexpected("the link " + at + " could not be read " + error + ", so nothing there was removed");
      case Kind::too_many:
        return std::unexpected(at + " holds more than " + std::to_string(platform::k_tree_entry_limit) +
                               " entries, too many to check for links");
      case Kind::mount:
        return std::unexpected(at + " is a mount point of another file system, so " + text::lossy_utf8(path.native()) +
                               " was not removed: nothing is removed across one");
      case Kind::not_removed:
        return std::unexpected(at + " could not be removed " + error);
    }
  }
  // Moved because the links sit inside `removed`; returning `*removed` by itself would copy the
  // vector.
  return std::move(*removed);
}

std::optional<std::filesystem::path> mount_inside(const std::filesystem::path& folder) {
  auto walked = platform::survey_tree(folder);
  // An `unreadable` failure answers none just as a finished walk does, so none is no proof that
  // the folder is free of mounts.
  if (walked || walked.error().kind != platform::TreeRemovalFailure::Kind::mount) return std::nullopt;
  return walked.error().path;
}

}  // namespace morvik::ide
