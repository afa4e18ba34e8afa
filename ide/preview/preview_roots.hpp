#pragma once
// The folders the preview scheme may serve, drawn from the program's state as the shell hands it
// over: the project list, the worktree lists of their repositories and the open viewer windows.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ide/files/file_roots.hpp"
#include "ide/preview/preview_scheme.hpp"

namespace morvik::ide {

// What the shell provides, each read anew for every request. Every callable must be safe from any
// thread and must not hold a lock while it returns.
struct PreviewSources {
  // True once start-up has built the program's state.
  std::function<bool()> started;
  // Every repository of every project (name and folder), projects and repositories in stored
  // order, or the project list's own sentence ("the project list is unavailable").
  std::function<std::expected<std::vector<RepositoryEntry>, std::string>()> repositories;
  // The folder of each viewer window's file, or none when the viewer's table is unavailable.
  std::function<std::optional<std::vector<std::string>>()> viewer_folders;
};

// The roots over the shared worktree cache. A request for a folder that is already known costs no
// git at all, however old the kept lists are; git runs only for a repository never listed, and,
// when a folder is not found, for the lists older than the cache's moment (a worktree made since).
class ProjectPreviewRoots final : public PreviewRoots {
 public:
  ProjectPreviewRoots(PreviewSources sources, WorktreeListCache& cache) : sources_(std::move(sources)), cache_(cache) {}

  bool started() override;
  std::expected<std::vector<std::string>, std::string> repository_roots(Listing listing) override;
  std::optional<std::vector<std::string>> viewer_folders() override;

 private:
  PreviewSources sources_;
  WorktreeListCache& cache_;
};

}  // namespace morvik::ide
