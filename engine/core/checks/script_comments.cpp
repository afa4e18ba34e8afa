#include "engine/core/checks/script_comments.hpp"

namespace morvik::engine {

std::string strip_script_comments(std::string_view text) {
  std::string blockless;
  std::size_t at = 0;
  for (std::size_t open; (open = text.find("/*", at)) != std::string_view::npos;) {
    const std::size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    blockless.append(text.substr(at, open - at));
    at = close + 2;
  }
  blockless.append(text.substr(at));

  const std::string_view s = blockless;
  std::string out;
  at = 0;
  for (std::size_t p = 0; (p = s.find("//", p)) != std::string_view::npos;) {
    if (p > 0 && s[p - 1] == ':') {  // a URL's "://"; the ":" is never part of an earlier comment
      ++p;
      continue;
    }
    out.append(s.substr(at, p - at));
    const std::size_t end = s.find('\n', p);
    at = end == std::string_view::npos ? s.size() : end;
    p = at;
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace morvik::engine
