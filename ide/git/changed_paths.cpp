/*
 * Runs git and turns its output into paths, a commit count or the sentence of a refusal.
 * `changed_paths_vs_head` begins with the status list and tries to replace it with a diff read
 * through a temporary index, falling back on that list when a later step fails.
 */
#include "ide/git/changed_paths.hpp"

#include <charconv>
#include <limits>

#include "common/text/unicode.hpp"
#include "ide/git/git.hpp"
#include "ide/git/temporary_index.hpp"

namespace morvik::ide {
namespace {

// Empty pieces are dropped, so the closing NUL adds no entry: "a\0b\0" gives "a" and "b".
std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> git_status_paths(const std::filesystem::path& folder) {
  auto status = landing_git(folder, {"status", "--porcelain", "--untracked-files=all"});
  if (!status) return std::unexpected(std::move(status.error()));
  std::vector<std::string> paths;
  std::string_view rest = *status;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    // Two status letters and a space precede the path: " M src/a.cpp" gives "src/a.cpp". A rename
    // keeps git's "old -> new" form, and a name git quotes keeps its quotes.
    if (line.size() > 3) paths.emplace_back(line.substr(3));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return paths;
}

std::expected<std::vector<std::string>, std::string> changed_paths_vs_head(const std::filesystem::path& folder) {
  auto status = git_status_paths(folder);
  if (!status || status->empty()) return status;
  // Git is asked for the place because a linked worktree keeps its index outside its own folder.
  auto index = landing_git(folder, {"rev-parse", "--path-format=absolute", "--git-path", "index"});
  if (!index) return status;
  auto copy = TemporaryIndex::make("morvik-index", std::filesystem::path(*index));
  if (!copy || !copy->seeded()) return status;
  const std::vector<std::pair<std::string, std::string>> env{{"GIT_INDEX_FILE", copy->path().string()}};
  // Staging everything into the copy lets one `diff --cached` show unstaged edits, deletions and
  // untracked files too. Git still writes the files' contents to the repository's object store.
  if (!landing_git(folder, {"add", "-A"}, env)) return status;
  // With `-z` the names come unquoted and separated by NUL, so one holding a line break stays
  // whole.
  auto diff = landing_git(folder, {"diff", "--cached", "--name-only", "-z", "HEAD"}, env);
  if (!diff) return status;
  return split_at_nul(*diff);
}

std::expected<std::uint32_t, std::string> count_commits(const std::filesystem::path& folder, std::string_view base,
                                                        std::string_view branch) {
  auto out = landing_git(folder, {"rev-list", "--count", std::string(base) + ".." + std::string(branch)});
  if (!out) return std::unexpected(std::move(out.error()));
  std::string_view digits = text::trim_white_space(*out);
  // `from_chars` accepts no plus sign. "12x" stops at the x and is refused below, as is a count
  // above 4294967295.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected("could not count commits: the answer was empty");
  std::uint32_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error == std::errc::result_out_of_range)
    return std::unexpected("could not count commits: the number is too large");
  if (error != std::errc() || end != digits.data() + digits.size())
    return std::unexpected("could not count commits: the answer holds a character that is not a digit");
  return count;
}

std::string uncommitted_changes_refusal(std::string_view name, std::span<const std::string> paths) {
  std::string listed;
  // Five changed paths a to e are listed as "a, b, c", with no sign that more exist.
  for (std::size_t i = 0; i < paths.size() && i < 3; ++i) {
    if (i > 0) listed += ", ";
    listed += paths[i];
  }
  return "Your checkout of " + std::string(name) + " has changes that are not committed (" + listed +
         "); commit or put them aside first, so nothing of yours is mixed into the landing.";
}

}  // namespace morvik::ide
