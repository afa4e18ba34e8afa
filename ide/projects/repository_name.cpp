#include "ide/projects/repository_name.hpp"

#include <string_view>

#include "common/fs/paths.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

std::string repository_name_of_path(const std::filesystem::path& folder) {
  std::string_view rest = folder.native();
  std::string_view last = fs::last_component(rest);
  // A "." names the folder before it.
  while (last == ".") {
    rest = fs::trim_trailing_separators(rest);
    rest.remove_suffix(1);
    last = fs::last_component(rest);
  }
  if (last.empty() || last == "..") return "repository";
  return text::lossy_utf8(last);
}

}  // namespace morvik::ide
