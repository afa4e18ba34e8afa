/*
 * Lists changed paths, detects a half-finished git operation and commits chosen files, all by
 * running git in the checkout and reading its output or marker files. The three functions share no
 * state and can be called in any order. Git failures come back as error text, except while probing
 * for markers, where a failed probe counts as no marker.
 */
#include "ide/git/repository_commits.hpp"

#include <system_error>

#include "ide/git/git.hpp"

namespace morvik::ide {

std::expected<std::vector<std::string>, std::string> git_changed_paths(const std::filesystem::path& repository) {
  // With -z git ends each entry with NUL and leaves paths unquoted, so spaces and line feeds in
  // names survive.
  auto out = run_git(repository, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!out) return std::unexpected(out.error());
  std::vector<std::string> paths;
  std::string_view rest = *out;
  bool skip_next = false;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (skip_next) {
      skip_next = false;
      continue;
    }
    // Two status letters, a space and at least one path character make four.
    if (entry.size() < 4) continue;
    paths.emplace_back(entry.substr(3));
    // A rename puts its source in the next entry: "R  b.txt", NUL, "a.txt" yields b.txt, and a.txt
    // is skipped.
    skip_next = entry[0] == 'R' || entry[0] == 'C';
  }
  return paths;
}

std::optional<std::string> git_operation_in_progress(const std::filesystem::path& repository) {
  const std::pair<const char*, const char*> markers[] = {{"MERGE_HEAD", "a merge"},
                                                         {"rebase-merge", "a rebase"},
                                                         {"rebase-apply", "a rebase"},
                                                         {"CHERRY_PICK_HEAD", "a cherry-pick"},
                                                         {"REVERT_HEAD", "a revert"}};
  for (const auto& [marker, words] : markers) {
    auto path = run_git(repository, {"rev-parse", "--git-path", marker});
    if (!path) continue;
    std::filesystem::path file(*path);
    // A relative answer would otherwise be tested against this process's own current directory.
    if (file.is_relative()) file = repository / file;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return words;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> commit_files(const std::filesystem::path& repository,
                                                     const std::vector<std::string>& paths,
                                                     const std::string& message) {
  std::vector<std::string> add{"add", "--"};
  add.insert(add.end(), paths.begin(), paths.end());
  // Untracked files must be added first, since commit --only refuses paths git does not know.
  if (auto added = run_git(repository, add); !added) return std::unexpected(added.error());
  std::vector<std::string> commit{"commit", "-q", "--only", "-m", message, "--"};
  commit.insert(commit.end(), paths.begin(), paths.end());
  if (auto committed = run_git(repository, commit); !committed) {
    // The reset's own result is dropped so that the caller sees why the commit failed.
    std::vector<std::string> reset{"reset", "-q", "--"};
    reset.insert(reset.end(), paths.begin(), paths.end());
    (void)run_git(repository, reset);
    return std::unexpected(committed.error());
  }
  return run_git(repository, {"rev-parse", "--short", "HEAD"});
}

}  // namespace morvik::ide
