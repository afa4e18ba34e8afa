#include "engine/core/ledger/unicode.hpp"

#include <unicode/utf16.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/text/icu.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::engine::ledger {
namespace {

// The characters as UTF-16; a surrogate or a value above U+10FFFF becomes U+FFFD.
std::u16string to_utf16(TextView text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (U_IS_SURROGATE(c) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

// The way back; an unpaired surrogate becomes U+FFFD.
Text from_utf16(std::u16string_view s) {
  Text out;
  out.reserve(s.size());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s.data(), i, n, c);
    out.push_back(static_cast<char32_t>(U_IS_SURROGATE(c) ? 0xFFFD : c));
  }
  return out;
}

// `text` through one of ICU's normalisers, or unchanged when ICU fails.
Text normalised(TextView text, const UNormalizer2* (*instance)(UErrorCode*)) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = instance(&status);
  if (U_FAILURE(status)) return Text(text);
  const auto out = morvik::text::normalize_utf16(normalizer, to_utf16(text));
  return out ? from_utf16(*out) : Text(text);
}

std::uint32_t category_mask(char32_t c) { return morvik::text::libicu().category_mask(static_cast<UChar32>(c)); }

}  // namespace

Text to_text(std::string_view utf8) { return text::utf8_to_utf32(utf8); }

std::string to_utf8(TextView text) {
  // Made its size at once: a text beyond ASCII would otherwise outgrow a room of one byte a
  // character and keep twice the room it needs.
  std::string out(utf8_length(text), '\0');
  char* at = out.data();
  for (const char32_t c : text) at += encode_utf8(c, at);
  return out;
}

std::string decoded_utf8(std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  return to_utf8(to_text(bytes));
}

std::size_t marks_length(std::string_view text) {
  constexpr std::string_view k_mark = "\xEF\xBB\xBF";
  std::size_t n = 0;
  while (text.substr(n).starts_with(k_mark)) n += k_mark.size();
  return n;
}

bool is_ascii(std::string_view utf8) {
  const auto high = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, utf8.data() + at, sizeof word);
    return (word & 0x8080808080808080ULL) != 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= utf8.size(); i += 8)
    if (high(i)) return false;
  // The last bytes are looked at with the eight that end the text.
  if (i < utf8.size() && utf8.size() >= 8) return !high(utf8.size() - 8);
  for (; i < utf8.size(); ++i)
    if (static_cast<unsigned char>(utf8[i]) >= 0x80) return false;
  return true;
}

bool holds_uncommon_characters(std::string_view utf8) {
  const char* const bytes = utf8.data();
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Sixteen bytes at a time up to the next one beyond ASCII.
    if (i + 16 <= utf8.size()) {
      const auto high =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i))));
      if (high == 0) {
        i += 16;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(high));
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else if (utf8.substr(i, 3) == "\u2013" || utf8.substr(i, 3) == "\u2014") {
      i += 3;
    } else {
      return true;
    }
  }
  return false;
}

std::string lower_utf8(std::string_view utf8) {
  if (!is_ascii(utf8)) return to_utf8(to_lower(to_text(utf8)));
  std::string out(utf8);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::size_t utf16_length(TextView text) {
  std::size_t n = 0;
  for (char32_t c : text) n += c > 0xFFFF ? 2 : 1;
  return n;
}

Text utf16_prefix(TextView text, std::size_t n) {
  Text out;
  std::size_t units = 0;
  for (char32_t c : text) {
    const std::size_t width = c > 0xFFFF ? 2 : 1;
    if (units + width > n) {
      if (units < n) out.push_back(U'\uFFFD');  // the high half of a cut pair decodes to U+FFFD
      return out;
    }
    out.push_back(c);
    units += width;
  }
  return out;
}

// Each property below is answered for ASCII, most of most ledgers, without a call of ICU: ASCII
// holds no default-ignorable, format, mark or other-number character, its one space separator and
// connector are the space and the underscore, its white space is the tab to the carriage return and
// the space, its letters are its alphabetic characters.
constexpr bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// The en and em dashes, the characters beyond ASCII most ledgers hold, are dash punctuation: none of
// the properties below, and their own NFKC form.
constexpr bool is_common_dash(char32_t c) { return c == 0x2013 || c == 0x2014; }

bool is_default_ignorable(char32_t c) {
  if (c < 0x80 || is_common_dash(c)) return false;
  return morvik::text::libicu().has_binary_property(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}
bool is_format_char(char32_t c) { return c >= 0x80 && !is_common_dash(c) && (category_mask(c) & U_GC_CF_MASK) != 0; }
bool is_space_separator(char32_t c) {
  if (c < 0x80) return c == U' ';
  if (is_common_dash(c)) return false;
  return (category_mask(c) & U_GC_ZS_MASK) != 0;
}
bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  if (is_common_dash(c)) return false;
  return (category_mask(c) & U_GC_ND_MASK) != 0;
}
bool is_letter(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  if (is_common_dash(c)) return false;
  return (category_mask(c) & U_GC_L_MASK) != 0;
}
bool is_alphabetic(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  if (is_common_dash(c)) return false;
  return morvik::text::libicu().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  if (is_common_dash(c)) return false;
  return morvik::text::libicu().has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_number(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  if (is_common_dash(c)) return false;
  return (category_mask(c) & U_GC_N_MASK) != 0;
}
bool is_mark(char32_t c) { return c >= 0x80 && !is_common_dash(c) && (category_mask(c) & U_GC_M_MASK) != 0; }
bool is_connector_punctuation(char32_t c) {
  if (c < 0x80) return c == U'_';
  if (is_common_dash(c)) return false;
  return (category_mask(c) & U_GC_PC_MASK) != 0;
}

bool is_nfkc_inert(char32_t c) {
  if (c < 0xA0 || is_common_dash(c)) return true;
  const auto cp = static_cast<UChar32>(c);
  const morvik::text::LibIcu& icu = morvik::text::libicu();
  return icu.int_property_value(cp, UCHAR_NFKC_QUICK_CHECK) == UNORM_YES && icu.combining_class(cp) == 0;
}

Text nfkc(TextView text) {
  // Everything below U+00A0 is its own NFKC form; most ledger lines never reach ICU.
  if (std::all_of(text.begin(), text.end(), is_nfkc_inert)) return Text(text);
  return normalised(text, morvik::text::libicu().nfkc_instance);
}

Text nfc(TextView text) {
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x300; })) return Text(text);
  return normalised(text, morvik::text::libicu().nfc_instance);
}

namespace {

// A scalar value that `property` (Changes_When_Lowercased or Changes_When_Uppercased) leaves
// as it is: its full mapping is the character itself, and no context in the root locale changes
// that. Surrogates, which the UTF-8 round trip of the full mappings turns into U+FFFD, are not.
bool maps_to_itself(char32_t c, UProperty property) {
  if (c < 0x80) return true;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  return !morvik::text::libicu().has_binary_property(static_cast<UChar32>(c), property);
}

// `text` with its ASCII letters moved from [from, from + 26) by `shift`, when every other
// character maps to itself under `property`; else nothing.
std::optional<Text> mapped_in_place(TextView text, UProperty property, char32_t from, int shift) {
  if (!std::all_of(text.begin(), text.end(), [property](char32_t c) { return maps_to_itself(c, property); }))
    return std::nullopt;
  Text out(text);
  for (char32_t& c : out) {
    if (c >= from && c < from + 26) c = static_cast<char32_t>(static_cast<int>(c) + shift);
  }
  return out;
}

}  // namespace

Text to_upper(TextView text) {
  // Most texts hold only ASCII and characters without case (dashes, digits of other scripts,
  // symbols): they map as they stand, without the conversions the full mapping needs.
  if (auto mapped = mapped_in_place(text, UCHAR_CHANGES_WHEN_UPPERCASED, U'a', -32)) return std::move(*mapped);
  // The root locale, as ICU names it by the empty id.
  const std::u16string source = to_utf16(text);
  std::u16string upper(source.size() + source.size() / 2 + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        morvik::text::libicu().str_to_upper(upper.data(), static_cast<int32_t>(upper.size()), source.data(),
                                            static_cast<int32_t>(source.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      upper.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return Text(text);
    upper.resize(static_cast<std::size_t>(n));
    break;
  }
  return from_utf16(upper);
}

Text to_lower(TextView text) {
  if (auto mapped = mapped_in_place(text, UCHAR_CHANGES_WHEN_LOWERCASED, U'A', 32)) return std::move(*mapped);
  return to_text(text::to_lower(to_utf8(text)));
}

}  // namespace morvik::engine::ledger
