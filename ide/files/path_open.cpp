/*
 * Joins a project path with a relative part, has the result checked against the allowed projects,
 * and hands it to the system's opener. What would run when opened is shown in its folder instead.
 */
#include "ide/files/path_open.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "common/text/utf8.hpp"
#include "ide/files/project_files.hpp"
#include "ide/shell/opener.hpp"

namespace morvik::ide {

// "docs//guide.md/" adds "docs" and "guide.md". No piece holds a slash, so appending one can never
// replace `target` as an absolute path would. Pieces such as ".." are kept for the later check.
std::filesystem::path path_with_rel(std::string_view path, std::optional<std::string_view> rel) {
  std::filesystem::path target{std::string(path)};
  if (!rel) return target;
  std::string_view rest = *rel;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) target /= std::string(piece);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  return target;
}

bool opening_would_run(const std::filesystem::path& file) {
  struct stat info {};
  // `stat` follows links, so a link to a program counts as one. Folders carry execute bits too,
  // hence the test for a regular file.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  std::string extension = file.extension().string();
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".desktop";
}

std::expected<void, std::string> open_project_path(std::string_view path, std::optional<std::string_view> rel,
                                                   bool reveal, const std::vector<std::string>& allowed) {
  const auto target = path_with_rel(path, rel);
  const auto checked = path_in_projects(target.string(), allowed);
  if (!checked) return std::unexpected(checked.error());
  // From here on the path returned by the check is used, not the one put together from the
  // arguments.
  const bool show_only = reveal || opening_would_run(*checked);
  const auto done = show_only ? shell::reveal_item(*checked) : shell::open_item(*checked);
  if (!done)
    return std::unexpected(text::shown_controls(text::path_text(*checked)) + " could not be opened (" + done.error() +
                           ")");
  return {};
}

}  // namespace morvik::ide
