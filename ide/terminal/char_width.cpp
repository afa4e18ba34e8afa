#include "ide/terminal/char_width.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>

namespace morvik::ide {
namespace {

int width_from_properties(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (c == 0x00AD) return 1;                 // the soft hyphen is shown
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul vowels and finals join the syllable's lead
  const auto category = static_cast<UCharCategory>(u_charType(cp));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
  const auto eaw = static_cast<UEastAsianWidth>(u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH));
  return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
}

// The Basic Multilingual Plane is looked up in a table made once; the rest asks ICU each time.
const std::array<std::uint8_t, 0x10000>& bmp_widths() {
  static const auto table = [] {
    std::array<std::uint8_t, 0x10000> t{};
    for (char32_t c = 0; c < 0x10000; ++c) t[c] = static_cast<std::uint8_t>(width_from_properties(c));
    return t;
  }();
  return table;
}

}  // namespace

int char_width(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  if (c < 0x10000) return bmp_widths()[c];
  if (c > 0x10FFFF) return 1;
  return width_from_properties(c);
}

}  // namespace morvik::ide
