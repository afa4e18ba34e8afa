/*
 * Reads a grant scope, "project" or "project/repository", out of free text. The text is decoded
 * character by character so that white space outside ASCII is found as well. Trimming comes first;
 * white space still left after it then lies inside the scope and refuses it.
 */
#include "engine/core/grant_scope.hpp"

#include <cstdint>

namespace morvik::engine {
namespace {

// Follows JavaScript's set, not Unicode's: U+FEFF counts and U+0085 does not.
bool is_js_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the character at `pos` of valid-or-not UTF-8; an invalid byte stands for itself (it is
// never white space). Returns the character and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
  // The shift leaves the payload bits of the lead byte. For E3 80 80 the mask is 0x0F, which gives
  // 3, and two steps of six bits make it 0x3000.
  char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len};
}

std::string_view trim_js_whitespace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const auto [c, len] = decode_at(s, start);
    if (!is_js_whitespace(c)) break;
    start += len;
  }
  // The scan runs forward because characters differ in length. In "a b  " the end stops at 3; in
  // blank text it stays at the start and the view is empty.
  std::size_t end = start;  // one past the last character that is not white space
  for (std::size_t pos = start; pos < s.size();) {
    const auto [c, len] = decode_at(s, pos);
    pos += len;
    if (!is_js_whitespace(c)) end = pos;
  }
  return s.substr(start, end - start);
}

bool holds_js_whitespace(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto [c, len] = decode_at(s, pos);
    if (is_js_whitespace(c)) return true;
    pos += len;
  }
  return false;
}

}  // namespace

std::optional<GrantScope> parse_grant_scope(std::string_view text) {
  const std::string_view scope = trim_js_whitespace(text);
  if (scope.empty() || holds_js_whitespace(scope)) return std::nullopt;
  // Later slashes stay in the repository part: "p/r/s" gives "p" and "r/s".
  const std::size_t slash = scope.find('/');
  if (slash == std::string_view::npos) return GrantScope{.project = std::string(scope)};
  const std::string_view project = scope.substr(0, slash);
  const std::string_view repository = scope.substr(slash + 1);
  if (project.empty() || repository.empty()) return std::nullopt;
  return GrantScope{.project = std::string(project), .repository = std::string(repository)};
}

}  // namespace morvik::engine
