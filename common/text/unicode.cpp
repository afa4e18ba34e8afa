#include "common/text/unicode.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/icu.hpp"
#include "common/text/utf8.hpp"

namespace morvik::text {
namespace {

// ICU names the root locale by the empty id; nullptr would mean the process's default locale.
constexpr const char* k_root_locale = "";

// The character at `i` and the index after it; invalid bytes give a negative character.
UChar32 next_char(std::string_view text, std::size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;
}

// The character that ends before `end` and the index where it begins; a byte that ends no valid
// sequence gives a negative character.
UChar32 previous_char(std::string_view text, std::size_t& end) {
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t begin = end - length;
    if (is_utf8_continuation(text[begin])) continue;
    const CheckedUtf8Char d = decode_utf8_checked(text, begin);
    if (!d.valid || d.length != length) break;
    end = begin;
    return static_cast<UChar32>(d.value);
  }
  --end;
  return -1;
}

// ICU's lower-casing of UTF-8 with the root locale, made once.
const UCaseMap* root_case_map() {
  static const UCaseMap* const map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* made = libicu().casemap_open(k_root_locale, 0, &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("lower-casing failed: ") + libicu().error_name(status));
    return made;  // kept for the life of the process
  }();
  return map;
}

}  // namespace

std::string to_lower(std::string_view text) {
  // ASCII lower-cases the same with or without ICU, and most names and paths are ASCII.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string input = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  const UCaseMap* map = root_case_map();
  // A full lower-case mapping is at most three times as long in UTF-8 (U+0130 gives three bytes
  // for two); the first try nearly always fits.
  std::string out(input.size() + input.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = libicu().casemap_utf8_to_lower(map, out.data(), static_cast<int32_t>(out.size()), input.data(),
                                                     static_cast<int32_t>(input.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("lower-casing failed: ") + libicu().error_name(status));
    out.resize(static_cast<std::size_t>(n));
    break;
  }
  return out;
}

namespace {

// One character's full case mapping through `map` (u_strToLower or u_strToUpper), root locale.
std::u32string case_mapping(char32_t c, decltype(LibIcu::str_to_lower) map) {
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
  UChar mapped[8];  // the longest full case mapping is three characters
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = map(mapped, 8, source, length, k_root_locale, &status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  std::u32string out;
  for (int32_t i = 0; i < n;) {
    UChar32 ch;
    U16_NEXT(mapped, i, n, ch);
    out.push_back(static_cast<char32_t>(ch));
  }
  return out;
}

}  // namespace

std::u32string lower_mapping(char32_t c) { return case_mapping(c, libicu().str_to_lower); }
std::u32string upper_mapping(char32_t c) { return case_mapping(c, libicu().str_to_upper); }

bool is_white_space(char32_t c) {
  // ASCII, most of most texts: tab to carriage return and the space are its white space.
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return libicu().has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z';
  return libicu().has_binary_property(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return libicu().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  switch (libicu().char_type(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    const UChar32 c = next_char(text, next);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    start = next;
  }
  return text.substr(start);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t before = end;
    const UChar32 c = previous_char(text, before);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = before;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_end(trim_white_space_start(text)); }

std::size_t utf8_to_utf32_at(std::string_view text, char32_t* chars) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // ASCII, most of most texts, is its own code point: eight bytes at a time while none is above it.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
#if defined(__SSE2__)
      // Each byte widened to four with zeros above it.
      const __m128i zero = _mm_setzero_si128();
      const __m128i wide = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + n), _mm_unpacklo_epi16(wide, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(chars + n + 4), _mm_unpackhi_epi16(wide, zero));
#else
      for (std::size_t k = 0; k < 8; ++k) chars[n + k] = bytes[i + k];
#endif
      i += 8;
      n += 8;
    }
    if (i == text.size()) break;
    if (bytes[i] < 0x80) {
      chars[n++] = bytes[i++];
      continue;
    }
    const UChar32 c = next_char(text, i);
    chars[n++] = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
  }
  return n;
}

std::u32string utf8_to_utf32(std::string_view text) {
  std::u32string out;
  // No text decodes to more characters than it has bytes: the characters are written in place and
  // the string cut to their count, instead of one append each.
  out.resize_and_overwrite(text.size(), [text](char32_t* chars, std::size_t) { return utf8_to_utf32_at(text, chars); });
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = U'\uFFFD';
  uint8_t bytes[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(bytes, n, 4, static_cast<UChar32>(c), error);
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

}  // namespace morvik::text
