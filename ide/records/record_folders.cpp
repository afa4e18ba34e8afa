#include "ide/records/record_folders.hpp"

#include <charconv>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/machine/find_links.hpp"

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

std::expected<void, std::string> remove_record_worktree(const std::filesystem::path& folder) {
  const std::string shown = text::lossy_utf8(folder.native());
  const std::string name = text::lossy_utf8(folder.filename().native());
  if (!name.starts_with(k_record_folder_prefix))
    return std::unexpected(shown + " is not a folder the IDE made, so it is left as it is.");
  auto common = run_git(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  const std::filesystem::path main_repository =
      common ? std::filesystem::path(std::string(text::trim_white_space(*common))).parent_path()
             : std::filesystem::path();
  if (main_repository.empty())
    return std::unexpected(shown + " could not be read as a git folder, so it is left as it is.");
  if (auto links = find_links(folder); !links) return std::unexpected(links.error());
  if (auto removed = run_git(main_repository, {"worktree", "remove", folder.string()}); !removed)
    return std::unexpected(removed.error());
  // The private parent a record folder is made in goes with its last record folder.
  if (text::lossy_utf8(folder.parent_path().filename().native()).starts_with(k_record_parent_prefix)) {
    std::error_code ec;
    std::filesystem::remove(folder.parent_path(), ec);
  }
  return {};
}

void check_record_folders(MainState&, const std::filesystem::path&) {}

}  // namespace morvik::ide
