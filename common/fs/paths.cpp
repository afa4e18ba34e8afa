/*
 * Compares and splits paths as text. The comparisons go through path_key, while the splitting
 * functions return views into the caller's text, so their results last no longer than that text
 * does.
 */
#include "common/fs/paths.hpp"

namespace morvik::fs {

std::string path_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (const char c : path) {
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key.push_back(c);
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

bool same_path_key(std::string_view a, std::string_view b) { return path_key(a) == path_key(b); }

bool same_path_nocase(std::string_view a, std::string_view b) { return same_path_key(a, b); }

std::string_view trim_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string_view last_component(std::string_view path) {
  path = trim_trailing_separators(path);
  const std::size_t slash = path.rfind('/');
  // A root is still "/" after trimming, and what follows its slash is empty.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view file_name_text(std::string_view path) {
  const auto last = last_component(path);
  return last.empty() ? path : last;
}

bool is_inside(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  const std::string outer = path_key(folder);
  // Without this branch an empty path would share the root's empty key and count as inside it.
  if (outer.empty()) return path.starts_with('/');  // the folder is the root
  const std::string inner = path_key(path);
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

}  // namespace morvik::fs
