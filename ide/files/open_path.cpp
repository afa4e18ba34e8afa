/*
 * Cleans a typed or pasted path and decides whether it may be opened, giving the path or a
 * sentence of refusal. Checks on the text alone come first, and the file system is asked only
 * about a path that has passed them all.
 */
#include "ide/files/open_path.hpp"

#include <sys/stat.h>

#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

// Both slashes count, in any mix, so "\/server" is caught like "//server".
bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string clean_path_text(std::string_view text) {
  text = text::trim_white_space(text);
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return std::string(text::trim_white_space(text));
}

std::expected<std::filesystem::path, std::string> check_file_path_to_open(std::string_view text) {
  const std::string path = clean_path_text(text);
  if (path.empty()) return std::unexpected("No path was given.");
  const std::string shown = text::shown_controls(path);
  // Must come before the full-path check, which "//server" would pass, and before `lstat`, which
  // would touch the path.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    return std::unexpected(shown +
                           " is a network or device path. The IDE opens only files on this computer, and never "
                           "touches a network path: on Windows that alone can send your sign-in to the server.");
  }
  if (path.find("://") != std::string::npos || text::ascii_lower(path.substr(0, 5)) == "file:")
    return std::unexpected(shown + " is a link, not a file on this computer.");
  // Has to precede `lstat`: a C string ends at its first NUL, so "/a\0b" would be looked up as
  // "/a".
  if (path.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
    return std::unexpected(std::string(k_impossible_path_characters));
  if (path.front() != '/')
    return std::unexpected(shown + " is not a full path on this computer (it should start with /).");
  struct stat entry {};
  // `lstat` does not follow a link in the last component; with `stat` the link check below could
  // never be true.
  if (::lstat(path.c_str(), &entry) != 0) return std::unexpected(shown + " isn't there.");
  if (S_ISLNK(entry.st_mode))
    return std::unexpected(shown + " is a link to somewhere else, so it isn't opened from here.");
  if (S_ISDIR(entry.st_mode)) return std::unexpected(shown + " is a folder, not a file.");
  return std::filesystem::path(path);
}

}  // namespace morvik::ide
