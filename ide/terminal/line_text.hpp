#pragma once
// Small text helpers shared by the screen readers. Texts are UTF-8; a character is one Unicode
// scalar value; white space is Unicode White_Space; a space is U+0020 only. Pure.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide::line {

// The lines of `text`, split at line feeds (blank lines kept; no line for a final line feed's end).
std::vector<std::string_view> split_lines(std::string_view text);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);

// How many U+0020 characters the text begins with.
std::size_t leading_spaces(std::string_view text);
std::size_t char_count(std::string_view text);

// The first and last characters (0 for an empty text), and the byte length of the first one.
char32_t first_char(std::string_view text);
std::size_t first_char_length(std::string_view text);
char32_t last_char(std::string_view text);
bool starts_with_char(std::string_view text, char32_t c);

// The full Unicode lower-case mapping (an ASCII text is lowered directly).
std::string lower(std::string_view text);

// The words between runs of white space.
std::vector<std::string_view> words(std::string_view text);
// The text with every white-space character removed.
std::string without_white_space(std::string_view text);
// The last `n` characters (all of the text when shorter); never cuts a character.
std::string_view last_chars(std::string_view text, std::size_t n);
std::string_view first_chars(std::string_view text, std::size_t n);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace morvik::ide::line
