#include "ide/projects/repository_name.hpp"

#include <string_view>

#include "common/text/utf8.hpp"

namespace morvik::ide {

std::string repository_name_of_path(const std::filesystem::path& folder) {
  std::string_view text = folder.native();
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "repository";
  return text::lossy_utf8(last);
}

}  // namespace morvik::ide
