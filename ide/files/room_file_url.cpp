/*
 * Builds a preview address by appending to one string: origin, root in hexadecimal, then the
 * relative path encoded segment by segment. Hexadecimal turns the root's slashes into digits, so
 * the whole root takes up a single path segment.
 */
#include "ide/files/room_file_url.hpp"

#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

constexpr char k_lower_hex[] = "0123456789abcdef";
constexpr char k_upper_hex[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_segment(std::string& out, std::string_view segment) {
  // The byte must be unsigned: a negative `char` would give a negative index into the digit table.
  for (const unsigned char c : segment) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(k_upper_hex[c >> 4]);
      out.push_back(k_upper_hex[c & 0xF]);
    }
  }
}

}  // namespace

std::string room_file_url(std::string_view root, std::string_view rel, bool scripts) {
  std::string out(k_preview_origin);
  // Two slashes, two digits per root byte, at most three characters per path byte and ten for
  // "?scripts=1".
  out.reserve(out.size() + 2 + root.size() * 2 + rel.size() * 3 + 10);
  out.push_back('/');
  for (const unsigned char c : text::lossy_utf8(root)) {
    out.push_back(k_lower_hex[c >> 4]);
    out.push_back(k_lower_hex[c & 0xF]);
  }
  out.push_back('/');
  // On Linux a backslash is an ordinary file-name character, so only "/" separates segments.
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  // Splitting "a//b/" gives "a", "", "b" and "", so doubled and trailing slashes survive.
  for (std::size_t start = 0;;) {
    const std::size_t slash = rel.find('/', start);
    append_segment(out, rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  if (scripts) out += "?scripts=1";
  return out;
}

}  // namespace morvik::ide
