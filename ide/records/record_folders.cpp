#include "ide/records/record_folders.hpp"

#include <charconv>

#include "common/text/unicode.hpp"

namespace morvik::ide {

std::set<std::uint32_t> decision_numbers_in(std::string_view text) {
  std::set<std::uint32_t> numbers;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto hashes = line.find_first_not_of('#');
    if (hashes == 0 || line.empty()) continue;
    std::string_view rest = text::trim_white_space_start(hashes == std::string_view::npos ? "" : line.substr(hashes));
    if (!rest.starts_with("D-")) continue;
    rest.remove_prefix(2);
    const auto digits = rest.find_first_not_of("0123456789");
    const std::string_view number = rest.substr(0, digits);
    std::uint32_t value = 0;
    if (number.empty()) continue;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || ptr != number.data() + number.size()) continue;
    numbers.insert(value);
  }
  return numbers;
}

std::string decision_label(std::uint32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "D-" + digits;
}

bool is_managed_surface_path(std::string_view raw) {
  std::string path(raw);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.starts_with(".ai/") || path.starts_with(".cursor/rules/") || path.ends_with("brain-kit.json")) return true;
  for (std::string_view exact : {"AGENTS.md", "AGENT.md", "CLAUDE.md", "GEMINI.md", ".rules", ".clinerules",
                                 ".cursorrules", ".windsurfrules", ".github/copilot-instructions.md"})
    if (path == exact) return true;
  return false;
}

void check_record_folders(MainState&, const std::filesystem::path&) {}

}  // namespace morvik::ide
