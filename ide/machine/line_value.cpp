/*
 * Parses small key=value texts without throwing on malformed input: a missing key or a bad number
 * comes back as nullopt.
 */
#include "ide/machine/line_value.hpp"

#include <charconv>

#include "common/text/unicode.hpp"

namespace morvik::ide {

std::optional<std::string> line_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // On a last line without "\n", end equals the size; the min keeps remove_prefix from going
    // past the end, which would be undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The "=" must follow the key directly, so the key "pid" does not match "pid2=7".
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
      return std::string(text::trim_white_space(line.substr(key.size() + 1)));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" stops before the end and a number beyond 64 bits sets ec; both give nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace morvik::ide
