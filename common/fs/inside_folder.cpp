/*
 * Decides whether a relative path stays inside a folder, in two passes: first on the text,
 * refusing ".." parts, then on the disk, comparing resolved paths so that links are judged by
 * where they lead.
 */
#include "common/fs/inside_folder.hpp"

#include <sys/stat.h>

#include "common/fs/paths.hpp"
#include "common/text/os_error.hpp"

namespace morvik::fs {

// The leading separators must go before the join, because joining a folder with "/etc" would give
// "/etc" alone.
std::expected<std::filesystem::path, std::string> resolve_inside_folder(const std::filesystem::path& folder,
                                                                        std::string_view rel) {
  while (!rel.empty() && (rel.front() == '/' || rel.front() == '\\')) rel.remove_prefix(1);
  const std::string rel_text(rel);
  // Compares whole parts between slashes, so "a/../b" is refused while "a..b" passes. With no
  // slash left, the part runs to the end, and start then passes the size and ends the loop.
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t slash = std::min(rel.find('/', start), rel.size());
    if (rel.substr(start, slash - start) == "..") return std::unexpected(rel_text + " is outside the folder");
    start = slash + 1;
  }
  const std::filesystem::path joined = rel.empty() ? folder : folder / rel_text;
  std::error_code error;
  const std::filesystem::path canonical_folder = std::filesystem::canonical(folder, error);
  if (error) return std::unexpected(folder.string() + " cannot be read (" + text::os_error_text(error) + ")");
  // A name holding a NUL byte names no file; the system calls below would read only up to it.
  if (rel.find('\0') != std::string_view::npos)
    return std::unexpected(joined.string() + " cannot be read (" +
                           text::os_error_text(std::make_error_code(std::errc::invalid_argument)) + ")");
  struct stat info {};
  std::filesystem::path candidate = joined;
  // Resolving needs a path that exists, so for a missing name its parent is resolved instead. This
  // goes up one level only: "new/file" with "new" missing too is refused as unreadable.
  if (::stat(joined.c_str(), &info) != 0 && joined.has_parent_path()) candidate = joined.parent_path();
  const std::filesystem::path canonical_candidate = std::filesystem::canonical(candidate, error);
  if (error) return std::unexpected(candidate.string() + " cannot be read (" + text::os_error_text(error) + ")");
  if (!is_inside(canonical_candidate.native(), canonical_folder.native()))
    return std::unexpected(rel_text + " leads outside the folder");
  return joined;
}

}  // namespace morvik::fs
