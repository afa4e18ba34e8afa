#pragma once
// Unicode services the ledger reader needs: code-point texts, UTF-8 and UTF-16 conversions, the
// character properties and the normalisation and case mappings. Every property answer comes from
// ICU, so every reader of the ledger agrees on one Unicode version; case mapping always uses the
// root locale, so no machine setting changes how an identity compares.

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvik::engine::ledger {

// A text as Unicode code points ("characters"), for the rules that walk characters: a heading, a
// field's value, a line being scanned. The ledger's own text stays UTF-8, and offsets into it count
// its bytes.
using Text = std::u32string;
using TextView = std::u32string_view;

#if defined(__SSE2__)
// Bit i is set when byte i of the sixteen at `bytes` is a line feed or a carriage return.
inline unsigned line_break_bits(const char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')))));
}

// A lane of ones where the byte of `bytes` lies from `low` to `high`, both ASCII: a byte beyond
// ASCII is negative here and lies in no such range.
inline __m128i ascii_bytes_within(__m128i bytes, char low, char high) {
  return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                       _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
}
#endif

// The first line feed or carriage return at or after `from`, or the end of `text`: sixteen bytes
// are looked at a time for both at once, where a search for each would go over a line twice.
inline std::size_t next_line_break(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  for (; from + 16 <= size; from += 16)
    if (const unsigned found = line_break_bits(data + from)) return from + std::countr_zero(found);
#endif
  while (from < size && data[from] != '\n' && data[from] != '\r') ++from;
  return from;
}

#if defined(__SSE2__)
// The sum of the sixteen byte lanes of `lanes`, each read as unsigned.
inline std::size_t lane_total(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}
#endif

// How many line feeds and carriage returns `text` holds, sixteen bytes at a time. Each byte lane
// counts its own breaks (a match is -1, so subtracting it adds one) for at most 255 chunks before
// the lanes are summed: the build may have no population count instruction, and a library call
// per chunk would cost more than the comparison itself.
inline std::size_t count_line_break_bytes(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t count = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (at + 16 <= size) {
    __m128i lanes = zero;
    for (int chunks = 0; chunks < 255 && at + 16 <= size; ++chunks, at += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i breaks =
          _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')));
      lanes = _mm_sub_epi8(lanes, breaks);
    }
    count += lane_total(lanes);
  }
#endif
  for (; at < size; ++at) count += data[at] == '\n' || data[at] == '\r';
  return count;
}

// Calls `line(start, end)` with the byte offsets of each line of `text`, split at LF, CR and CR LF.
// Whatever follows the last break is a final line, so a text ending with a break ends with an
// empty line and an empty text is one empty line.
template <class Line>
void for_each_line(std::string_view text, Line&& line) {
  const std::size_t size = text.size();
  for (std::size_t start = 0;;) {
    const std::size_t end = next_line_break(text, start);
    line(start, end);
    if (end == size) return;
    start = text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? end + 2 : end + 1;
  }
}

// `utf8` decoded into characters; every maximal invalid subpart becomes one U+FFFD.
Text to_text(std::string_view utf8);
// `text` encoded as UTF-8. Surrogates and values beyond U+10FFFF (which no decoded text holds)
// are written as U+FFFD.
std::string to_utf8(TextView text);
// The UTF-8 of one character as `to_utf8` writes it, put at `out` (room for four bytes); answers
// its length.
inline std::size_t encode_utf8(char32_t c, char* out) {
  const auto put = [&](std::size_t at, char32_t bits) { out[at] = static_cast<char>(bits); };
  if (c < 0x80) {
    put(0, c);
    return 1;
  }
  if (c < 0x800) {
    put(0, 0xC0 | (c >> 6));
    put(1, 0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000 || c > 0x10FFFF) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    put(0, 0xE0 | (c >> 12));
    put(1, 0x80 | ((c >> 6) & 0x3F));
    put(2, 0x80 | (c & 0x3F));
    return 3;
  }
  put(0, 0xF0 | (c >> 18));
  put(1, 0x80 | ((c >> 12) & 0x3F));
  put(2, 0x80 | ((c >> 6) & 0x3F));
  put(3, 0x80 | (c & 0x3F));
  return 4;
}
// The length in bytes of `to_utf8(text)`.
inline std::size_t utf8_length(TextView text) {
  std::size_t n = 0, i = 0;
#if defined(__SSE2__)
  // Four characters at a time: each is one byte, and one more for each of U+0080, U+0800 and
  // U+10000 it reaches (one past U+10FFFF is written as the replacement character, in three).
  // The characters are compared unsigned, as signed ones with their top bit flipped.
  if (text.size() >= 4) {
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000U));
    const auto at_least = [](__m128i flipped, unsigned bound) {
      return _mm_cmpgt_epi32(flipped, _mm_set1_epi32(static_cast<int>((bound - 1) ^ 0x80000000U)));
    };
    __m128i extra = _mm_setzero_si128();
    for (; i + 4 <= text.size(); i += 4) {
      const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), flip);
      const __m128i fourth = _mm_andnot_si128(at_least(v, 0x110000), at_least(v, 0x10000));
      extra = _mm_sub_epi32(extra, _mm_add_epi32(_mm_add_epi32(at_least(v, 0x80), at_least(v, 0x800)), fourth));
    }
    unsigned lanes[4];
    std::memcpy(lanes, &extra, sizeof lanes);
    n = i + std::size_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i < text.size(); ++i) {
    const char32_t c = text[i];
    n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 || c > 0x10FFFF ? 3 : 4;
  }
  return n;
}

// `bytes` as UTF-8 text: the bytes themselves when they are UTF-8, else `to_utf8(to_text(bytes))`
// (every maximal invalid subpart one U+FFFD).
std::string decoded_utf8(std::string_view bytes);
// The length in bytes of the byte-order marks (U+FEFF, EF BB BF) the UTF-8 `text` begins with.
std::size_t marks_length(std::string_view text);

// True when every byte of `utf8` is ASCII.
bool is_ascii(std::string_view utf8);
// True when the UTF-8 `utf8` holds a character beyond ASCII other than the en and em dashes, the
// only characters beyond ASCII whose properties below are answered without ICU.
bool holds_uncommon_characters(std::string_view utf8);
// `to_lower` of the characters `utf8` encodes, encoded again; ASCII is lowered in place.
std::string lower_utf8(std::string_view utf8);

// The number of UTF-16 code units that encode `text`.
std::size_t utf16_length(TextView text);
// The first `n` UTF-16 code units of `text`; when the cut splits a surrogate pair, the lone half
// becomes U+FFFD. A text of at most `n` units comes back whole.
Text utf16_prefix(TextView text, std::size_t n);

// General categories and binary properties, as ICU answers them. ICU is not called for ASCII and
// the en and em dashes.
bool is_default_ignorable(char32_t c);
bool is_format_char(char32_t c);            // Cf
bool is_space_separator(char32_t c);        // Zs
bool is_decimal_digit(char32_t c);          // Nd
bool is_letter(char32_t c);                 // L
bool is_alphabetic(char32_t c);             // the Alphabetic property
bool is_white_space(char32_t c);            // the White_Space property
bool is_number(char32_t c);                 // N
bool is_mark(char32_t c);                   // M
bool is_connector_punctuation(char32_t c);  // Pc

// Unicode Normalization Form C.
Text nfc(TextView text);
// Unicode Normalization Form KC.
Text nfkc(TextView text);
// True when `c` is left as it is by NFKC whatever stands around it (quick check "yes" and
// canonical combining class 0); a text made only of such characters is its own NFKC form.
bool is_nfkc_inert(char32_t c);
// Full Unicode case mappings (one character may become several, U+00DF upper-cases to "SS"),
// always with the root locale.
Text to_upper(TextView text);
Text to_lower(TextView text);

}  // namespace morvik::engine::ledger
