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

}  // namespace morvik::fs
