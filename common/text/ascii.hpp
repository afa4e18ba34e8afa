#pragma once
// ASCII text rules that must not depend on the program's locale: letter case of names matched
// without regard to case (file extensions, switch values) and hexadecimal digits. Pure, safe from
// any thread.

#include <string>
#include <string_view>

namespace morvik::text {

// Makes A-Z of `text` a-z; every other byte (those of non-ASCII characters too) stays as it is.
inline void make_ascii_lower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// `text` with A-Z made a-z, as `make_ascii_lower` does.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  make_ascii_lower(out);
  return out;
}

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace morvik::text
