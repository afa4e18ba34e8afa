/*
 * Walks a tree once and returns either the links it met or an error, never the partial list
 * gathered before a failure.
 */
#include "ide/machine/find_links.hpp"

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

std::expected<std::vector<std::pair<std::filesystem::path, std::filesystem::path>>, std::string> find_links(
    const std::filesystem::path& folder, std::size_t limit) {
  namespace stdfs = std::filesystem;
  const auto unreadable = [](const stdfs::path& path, const std::error_code& ec) {
    return std::unexpected(text::lossy_utf8(path.native()) + " could not be read (" + text::os_error_text(ec) + ")");
  };
  std::vector<std::pair<stdfs::path, stdfs::path>> links;
  std::error_code ec;
  // With no options set the iterator does not descend through links to folders, and a folder
  // without read permission is an error instead of being skipped.
  stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::none, ec);
  if (ec) return unreadable(folder, ec);
  std::size_t entries = 0;
  for (const stdfs::recursive_directory_iterator end; it != end;) {
    // Counts before testing, so a limit of 3 accepts three entries and fails on the fourth.
    if (++entries > limit)
      return std::unexpected(text::lossy_utf8(folder.native()) + " holds more than " + std::to_string(limit) +
                             " entries, too many to check for links");
    std::error_code link_ec;
    if (it->is_symlink(link_ec)) links.emplace_back(it->path(), stdfs::read_symlink(it->path(), link_ec));
    // Copied before the step, because a failed increment leaves the iterator at its end, with no
    // path to name in the error.
    const stdfs::path at = it->path();
    it.increment(ec);
    if (ec) return unreadable(at, ec);
  }
  return links;
}

}  // namespace morvik::ide
