/*
 * Lowers the text character by character, keeping letters and numbers and folding everything else
 * into hyphens.
 */
#include "common/text/slug.hpp"

#include "common/text/unicode.hpp"

namespace morvik::text {

std::string slugify(std::string_view text) {
  std::string slug;
  const auto keep_or_separate = [&](char32_t c) {
    if (is_alphanumeric(c)) {
      append_utf8(slug, c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  };
  for (const char32_t c : utf8_to_utf32(text)) {
    if (c < 0x80) {  // ASCII needs no case tables
      keep_or_separate(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    // Each mapped character is tested separately: "İ" gives "i", kept, and U+0307, which becomes a
    // hyphen.
    for (const char32_t lowered : lower_mapping(c)) keep_or_separate(lowered);
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace morvik::text
