#pragma once
// Decoding of one UTF-8 character at a time, for the engine's text rules. Invalid input is read the
// way browsers decode it: each maximal invalid subpart is one U+FFFD.

#include <cstddef>
#include <string_view>

namespace morvik::engine {

struct Decoded {
  char32_t value;
  std::size_t length;  // bytes consumed, at least 1
};

inline constexpr char32_t k_replacement_character = 0xFFFD;

// The character that starts at byte `at` of `text` (`at` must be below the size).
inline Decoded decode_utf8_at(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t left = text.size() - at;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {k_replacement_character, 1};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi)) return {k_replacement_character, 1};
    if (!cont(2)) return {k_replacement_character, 2};
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi)) return {k_replacement_character, 1};
    if (!cont(2)) return {k_replacement_character, 2};
    if (!cont(3)) return {k_replacement_character, 3};
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
            4};
  }
  return {k_replacement_character, 1};
}

}  // namespace morvik::engine
