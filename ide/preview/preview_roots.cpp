/*
 * Answers the preview handler's questions from the shell's callables and the shared worktree
 * cache, taking a callable that was not set as "not started" or as an empty list.
 */
#include "ide/preview/preview_roots.hpp"

namespace morvik::ide {

bool ProjectPreviewRoots::started() { return sources_.started && sources_.started(); }

std::expected<std::vector<std::string>, std::string> ProjectPreviewRoots::repository_roots(Listing listing) {
  if (!sources_.repositories) return std::vector<std::string>{};
  auto repositories = sources_.repositories();
  // The project list's own sentence is passed on, and becomes the text of the handler's 500
  // answer.
  if (!repositories) return std::unexpected(std::move(repositories.error()));
  // Known takes kept lists of whatever age; fresh takes those the cache still counts as recent.
  const auto age = listing == Listing::known ? WorktreeListCache::Age::any : WorktreeListCache::Age::recent;
  std::vector<std::string> folders;
  for (auto& root : list_repository_roots(cache_, *repositories, age, {})) folders.push_back(std::move(root.path));
  return folders;
}

std::optional<std::vector<std::string>> ProjectPreviewRoots::viewer_folders() {
  if (!sources_.viewer_folders) return std::vector<std::string>{};
  return sources_.viewer_folders();
}

}  // namespace morvik::ide
