#pragma once
// UTF-8 checks and decoding. Text crosses every boundary of the program as UTF-8; bytes from
// children and file names that are not valid UTF-8 go through `lossy_utf8` before they reach JSON.
// Every reader in the program decodes by one rule, the one the Unicode standard recommends and
// browsers follow: each maximal invalid subpart of the input is one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::text {

inline constexpr char32_t k_replacement_character = U'\uFFFD';

// Whether `byte` continues a UTF-8 sequence (10xxxxxx) rather than starting one: the one test of a
// character boundary in the program's bytes.
constexpr bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
constexpr bool is_utf8_continuation(char byte) { return is_utf8_continuation(static_cast<unsigned char>(byte)); }

// One character read from UTF-8.
struct Utf8Char {
  char32_t value;      // U+FFFD also for a maximal invalid subpart
  std::size_t length;  // bytes read, at least 1: the character's, or the invalid subpart's
};

// The character that starts at byte `at` of `bytes` (`at` must be below the size). A sequence cut
// short by the end of `bytes` is invalid here. Inline and without a validity flag: the engine's
// text rules call it once a character, and most of them treat U+FFFD alike wherever it came from.
inline Utf8Char decode_utf8_at(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  const std::size_t left = bytes.size() - at;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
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

// `decode_utf8_at` with a validity flag, for callers that must tell a U+FFFD spelled in the input
// from one that stands for bytes that were not UTF-8.
struct CheckedUtf8Char : Utf8Char {
  bool valid;  // false for a maximal invalid subpart
};
inline CheckedUtf8Char decode_utf8_checked(std::string_view bytes, std::size_t at) {
  const Utf8Char c = decode_utf8_at(bytes, at);
  // U+FFFD itself is EF BF BD. No invalid subpart is three bytes long and starts with EF: one that
  // long has a four-byte lead (F0 to F4).
  const bool valid =
      c.value != k_replacement_character || (c.length == 3 && static_cast<unsigned char>(bytes[at]) == 0xEF);
  return {c, valid};
}

// The length of the well-formed character that starts at byte `at` of `bytes` (`at` must be below
// the size), or 0 where the bytes there are not one: `decode_utf8_checked`'s length when it is
// valid, for a checker that has no use for the character itself.
inline std::size_t utf8_char_length_at(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  const std::size_t left = bytes.size() - at;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  if (b0 < 0xC2 || b0 > 0xF4) return 0;
  const std::size_t length = b0 <= 0xDF ? 2 : b0 <= 0xEF ? 3 : 4;
  if (left < length) return 0;
  // The second byte's range is narrower after the leads that could start an overlong form, a
  // surrogate or a character beyond U+10FFFF.
  const unsigned char b1 = p[1];
  const unsigned char lo = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!is_utf8_continuation(p[i])) return 0;
  return length;
}

// The longest prefix of `bytes` made of whole characters and at most `n` UTF-16 units long (a
// character above U+FFFF counts two), as the interface's texts count length.
inline std::string_view utf16_prefix(std::string_view bytes, std::size_t n) {
  std::size_t units = 0, at = 0;
  while (at < bytes.size()) {
    const Utf8Char c = decode_utf8_at(bytes, at);
    const std::size_t width = c.value > 0xFFFF ? 2 : 1;
    if (units + width > n) break;
    units += width;
    at += c.length;
  }
  return bytes.substr(0, at);
}

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// `bytes` with every maximal invalid subpart replaced by one U+FFFD. Valid input comes back
// unchanged.
std::string lossy_utf8(std::string_view bytes);

// Whether `c` is a character no reader sees as it is stored: a control character (C0, DEL or C1),
// a bidirectional mark, embedding, override or isolate (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), a line or paragraph separator (U+2028, U+2029), or a character of no width
// that joins nothing (U+200B, U+2060, U+FEFF). The joiners U+200C and U+200D are not among them:
// they shape the letters of many scripts and the emoji they sit between.
constexpr bool is_unseen_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// What keeps a text from reading as it is stored, each by its kind: a NUL, another control
// character (a tab, a line feed and a carriage return aside), a bidirectional override (U+202D,
// U+202E), embedding (U+202A to U+202C, the last ending one), isolate (U+2066 to U+2069) or mark
// (U+061C, U+200E, U+200F), a zero-width character (U+200B, U+2060, U+FEFF), or a line or paragraph
// separator.
enum class Unshowable : std::uint8_t {
  none,
  nul,
  control,
  direction_override,
  direction_embedding,
  direction_isolate,
  direction_mark,
  zero_width,
  line_separator
};

// The first of those kinds, in that order, that `text` holds anywhere; `none` when it holds none.
Unshowable unshowable_in(std::string_view text);

// `text` as a sentence shows it, each unseen character as a visible mark: a control byte as its
// picture (U+2400 to U+241F, and U+2421 for DEL), every other one as its code point, such as
// "<U+202E>". So a NUL or a line break from outside can neither end nor break the sentence wherever
// it is printed, and a direction override cannot make a name read backwards. Other bytes, invalid
// UTF-8 among them, are kept as they are; marked text comes back unchanged.
std::string shown_controls(std::string_view text);

// A path as a person or a JSON answer is shown it: its bytes through `lossy_utf8`.
inline std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

// The length of the longest prefix of `bytes` that ends on a character boundary, leaving out an
// incomplete but so far valid sequence at the end (for decoding a stream in pieces).
std::size_t complete_utf8_prefix(std::string_view bytes);

// The number of characters in well-formed UTF-8 `bytes` (every byte that is not a continuation
// byte starts one), for limits told to a person in characters.
inline std::size_t utf8_character_count(std::string_view bytes) {
  std::size_t count = 0;
  for (const char c : bytes) count += !is_utf8_continuation(c);
  return count;
}

// The most of a text from outside (a tool name, a method, a mode an agent sent) that is kept in a
// log, a record or a card: past it the text is cut, and the cut is said.
inline constexpr std::size_t k_outside_text_bytes = 1024;

// `text` when it is at most `limit` bytes; otherwise its longest prefix of whole characters
// within `limit` bytes followed by "… (cut short: N bytes in all)".
std::string cut_with_note(std::string_view text, std::size_t limit = k_outside_text_bytes);

}  // namespace morvik::text
