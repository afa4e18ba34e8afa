#pragma once
// Splitting a text into its lines, or into the entries of a NUL-separated listing (git's `-z`
// forms). Pure, safe from any thread.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::text {

// The lines of `text`: split at line feeds, a carriage return before one dropped, a final line
// without a line feed counted, nothing after a final line feed. The views point into `text`.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The entries of a NUL-separated listing, in order, empty ones left out.
inline std::vector<std::string> nul_entries(std::string_view text) {
  std::vector<std::string> entries;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    if (end > 0) entries.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return entries;
}

}  // namespace morvik::text
