#include "ide/terminal/line_text.hpp"

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide::line {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view trim(std::string_view text) { return text::trim_white_space(text); }
std::string_view trim_start(std::string_view text) { return text::trim_white_space_start(text); }
std::string_view trim_end(std::string_view text) { return text::trim_white_space_end(text); }

bool is_blank(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return trim(text).empty();
    if (c != ' ' && (c < 0x09 || c > 0x0D)) return false;
  }
  return true;
}

std::size_t leading_spaces(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == ' ') ++n;
  return n;
}

std::size_t char_count(std::string_view text) { return text::utf8_character_count(text); }

char32_t first_char(std::string_view text) { return text.empty() ? 0 : text::decode_utf8_at(text, 0).value; }

std::size_t first_char_length(std::string_view text) { return text.empty() ? 0 : text::decode_utf8_at(text, 0).length; }

char32_t last_char(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t at = text.size() - 1;
  while (at > 0 && text::is_utf8_continuation(text[at]) && text.size() - at < 4) --at;
  return text::decode_utf8_at(text, at).value;
}

bool starts_with_char(std::string_view text, char32_t c) { return !text.empty() && first_char(text) == c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return text::to_lower(text);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const auto c = text::decode_utf8_at(text, i);
    const bool space = text::is_white_space(c.value);
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += c.length;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = text::decode_utf8_at(text, i);
    if (!text::is_white_space(c.value)) out.append(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

std::string_view last_chars(std::string_view text, std::size_t n) {
  std::size_t at = text.size();
  std::size_t taken = 0;
  while (at > 0 && taken < n) {
    --at;
    while (at > 0 && text::is_utf8_continuation(text[at])) --at;
    ++taken;
  }
  return text.substr(at);
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  std::size_t taken = 0;
  while (at < text.size() && taken < n) {
    ++at;
    while (at < text.size() && text::is_utf8_continuation(text[at])) ++at;
    ++taken;
  }
  return text.substr(0, at);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace morvik::ide::line
