/*
 * Turns a project's repositories into the folders a user can browse, and checks that a relative
 * path stays inside one of them. `list_repository_roots` asks the cache for each repository's
 * worktrees; the cache runs its lister only when no kept list is young enough for the caller. Kept
 * lists are shared state under one mutex, looked up by `folder_key`. `resolve_inside_folder` is
 * separate from the cache: it first checks the text of the path, then what the path resolves to on
 * disk.
 */
#include "ide/files/file_roots.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "common/fs/paths.hpp"
#include "common/text/os_error.hpp"
#include "ide/command/command.hpp"
#include "ide/git/git.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// A repository whose worktrees git cannot list (not a repository, git missing) has no list.
std::vector<Worktree> list_with_git(const std::string& folder) {
  const auto output = run_git(folder, {"worktree", "list", "--porcelain"});
  return output ? parse_worktree_porcelain(*output) : std::vector<Worktree>{};
}

}  // namespace

WorktreeListCache::WorktreeListCache(Lister lister, Clock clock)
    : lister_(lister ? std::move(lister) : Lister(list_with_git)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::vector<Worktree> WorktreeListCache::worktrees(const std::string& repository_folder, Age age) {
  // The key serves the lookup alone; the lister still gets the folder as the caller wrote it.
  const std::string key = folder_key(repository_folder);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = kept_.find(key); found != kept_.end()) {
      const auto now = clock_();
      if (age == Age::any || now < found->second.at || now - found->second.at < k_fresh_for) {
        return found->second.list;
      }
    }
  }
  auto list = lister_(repository_folder);
  // The lock is taken afresh because it was released for the lister call, so another caller may
  // have stored a list for this key meanwhile; `insert_or_assign` replaces it.
  std::lock_guard lock(mutex_);
  ++listings_;
  // The clock is read after the lister returns, so a slow listing does not use up its own two
  // seconds. An empty list is kept like any other.
  kept_.insert_or_assign(key, Kept{clock_(), list});
  return list;
}

std::size_t WorktreeListCache::listings() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

std::shared_ptr<WorktreeListCache> worktree_list_cache(const CommandContext& ctx) {
  if (auto shared = ctx.state<WorktreeListCache>()) return shared;
  return std::make_shared<WorktreeListCache>();
}

std::vector<FileRoot> list_repository_roots(WorktreeListCache& cache, const std::vector<RepositoryEntry>& repositories,
                                            WorktreeListCache::Age age, const WritersAt& writers_at) {
  const auto writers = [&](const std::string& folder) {
    return writers_at ? writers_at(folder) : std::vector<std::string>{};
  };
  std::vector<FileRoot> roots;
  for (const auto& repository : repositories) {
    const auto listed = cache.worktrees(repository.path, age);
    if (listed.empty()) {
      roots.push_back(
          {repository.name, repository.path, repository.path, "checkout", std::nullopt, writers(repository.path)});
      continue;
    }
    for (const auto& worktree : listed) {
      roots.push_back({repository.name, repository.path, worktree.path, worktree.main ? "checkout" : "worktree",
                       worktree.branch, writers(worktree.path)});
    }
  }
  return roots;
}

std::string folder_key(std::string_view folder) {
  // `path_key` gives "" for the root folder, which would make "/" the same place as an empty
  // folder text; here the root keeps its "/".
  std::string key = morvik::fs::path_key(folder);
  if (key.empty() && !folder.empty()) key = "/";
  return key;
}

std::expected<stdfs::path, std::string> resolve_inside_folder(std::string_view folder, std::string_view rel) {
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  const std::string rel_text(rel);
  for (std::size_t start = 0; start <= rel.size();) {
    // With no further "/", `find` gives npos and `min` turns it into the end, so the last part is
    // checked too. "sub/../../x" is refused at its second part, while a name such as "a..b" passes
    // because whole parts are compared.
    const std::size_t slash = std::min(rel.find('/', start), rel.size());
    if (rel.substr(start, slash - start) == "..") return std::unexpected(rel_text + " is outside the folder");
    start = slash + 1;
  }

  const stdfs::path base{std::string(folder)};
  // Joining with an absolute path would replace `base`, which is why the leading "/" had to go
  // first. An empty `rel` is not joined, as that would add a trailing "/".
  const stdfs::path joined = rel.empty() ? base : base / rel_text;
  std::error_code error;
  const stdfs::path canonical_base = stdfs::canonical(base, error);
  if (error) {
    return std::unexpected(std::string(folder) + " cannot be read (" + text::os_error_text(error) + ")");
  }

  // A name holding a NUL byte can name no file, and the system calls below would stop reading it
  // at the NUL and look at some other file.
  if (rel.find('\0') != std::string_view::npos) {
    return std::unexpected(joined.string() + " cannot be read (" +
                           text::os_error_text(std::make_error_code(std::errc::invalid_argument)) + ")");
  }

  struct stat info {};
  stdfs::path candidate = joined;
  // For a name that `stat` cannot reach, the parent is resolved instead: "new.txt" is judged by
  // its folder, and "none/x.txt" fails with an error about "none".
  if (::stat(joined.c_str(), &info) != 0 && joined.has_parent_path()) candidate = joined.parent_path();
  const stdfs::path canonical_candidate = stdfs::canonical(candidate, error);
  if (error) {
    return std::unexpected(candidate.string() + " cannot be read (" + text::os_error_text(error) + ")");
  }
  if (!morvik::fs::is_inside(canonical_candidate.native(), canonical_base.native())) {
    return std::unexpected(rel_text + " leads outside the folder");
  }
  return joined;
}

}  // namespace morvik::ide
