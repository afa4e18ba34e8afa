/*
 * Finds a folder's display name by text alone, without asking the disk, so the folder need not
 * exist.
 */
#include "ide/projects/repository_name.hpp"

#include <string_view>

#include "common/fs/paths.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

std::string_view last_normal_component(std::string_view path) {
  std::string_view last = fs::last_component(path);
  // A "." names the folder before it.
  while (last == ".") {
    // Trimming comes first so that the suffix removed is the dot, not a separator: "/work/app/./"
    // becomes "/work/app/.", then "/work/app/", which gives "app".
    path = fs::trim_trailing_separators(path);
    path.remove_suffix(1);
    last = fs::last_component(path);
  }
  return last == ".." ? std::string_view() : last;
}

std::string repository_name_of_path(const std::filesystem::path& folder) {
  const std::string_view last = last_normal_component(folder.native());
  if (last.empty()) return "repository";
  return text::lossy_utf8(last);
}

}  // namespace morvik::ide
