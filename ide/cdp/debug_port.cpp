#include "ide/cdp/debug_port.hpp"

#include <charconv>
#include <limits>

#include "common/text/utf8.hpp"

namespace morvik::ide::cdp {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_content_length(std::string_view name) {
  constexpr std::string_view wanted = "content-length";
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != wanted[i]) return false;
  }
  return true;
}

// A decimal count with an optional leading "+"; anything else is no count.
std::optional<std::uint64_t> read_count(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (const char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::string> cdp_answer_body(std::string_view received) {
  const auto blank = received.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string head_text = text::lossy_utf8(received.substr(0, blank));
  const std::string_view head = head_text;
  // The body is counted in the bytes received, not in their reading: a character whose last bytes
  // are still on their way is not yet there, and is never read as a replacement character.
  std::string_view body = received.substr(blank + 4);
  std::size_t start = 0;
  while (start <= head.size()) {
    auto end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_content_length(trim(line.substr(0, colon)))) continue;
    // The first Content-Length line decides, usable or not.
    if (const auto n = read_count(trim(line.substr(colon + 1)))) {
      if (*n > body.size()) return std::nullopt;
      body = body.substr(0, static_cast<std::size_t>(*n));
    }
    break;
  }
  return text::lossy_utf8(body);
}

}  // namespace morvik::ide::cdp
