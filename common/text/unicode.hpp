#pragma once
// Unicode services over ICU, always with the root locale, so that every reader of a text agrees
// whatever the machine's language. Pure functions, safe from any thread.
//
// Texts are UTF-8. Functions that walk a text treat a byte that starts no valid sequence as one
// character that has no property (it is neither white space nor a letter) and keep it unchanged.

#include <string>
#include <string_view>

namespace morvik::text {

// The full lower-case mapping of a whole text: lengths may change, capital sigma becomes the final
// form at the end of a word, "İ" becomes "i" followed by U+0307. Invalid UTF-8 is decoded lossily
// first.
std::string to_lower(std::string_view text);

// The full lower-case mapping of one character on its own (no context, so no final sigma); it may
// be several characters ("İ" gives "i" and U+0307).
std::u32string lower_mapping(char32_t c);
// The full upper-case mapping of one character on its own; it may be several characters ("ß" gives
// "SS").
std::u32string upper_mapping(char32_t c);

// Character properties of the Unicode Character Database.
bool is_white_space(char32_t c);  // White_Space
bool is_lowercase(char32_t c);    // Lowercase
bool is_alphabetic(char32_t c);   // Alphabetic
bool is_numeric(char32_t c);      // general category Nd, Nl or No
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// `text` without White_Space characters at the start, the end, or both.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
// `trim_white_space` as a string of its own.
inline std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// The characters of `text` (each maximal invalid subpart becomes one U+FFFD, as with `lossy_utf8`),
// and the way back (a surrogate or a value above U+10FFFF is written as U+FFFD).
std::u32string utf8_to_utf32(std::string_view text);
void append_utf8(std::string& out, char32_t c);
// `utf8_to_utf32` written at `chars`, which has room for `text.size()` characters (no text decodes
// to more characters than it has bytes); answers how many were written.
std::size_t utf8_to_utf32_at(std::string_view text, char32_t* chars);

}  // namespace morvik::text
