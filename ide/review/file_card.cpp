/*
 * Resolves a path to a regular file inside the projects' folders, reads its size, then asks git
 * whether the given session accounts for it. The git question goes in steps: the file must lie
 * below the top of the session's work tree, then it is looked up among the uncommitted changes,
 * and last, for a session with a worktree, among the commits since the merge base. A git failure
 * on that road turns into "not found here", so the card still comes back with its size.
 */
#include "ide/review/file_card.hpp"

#include <algorithm>
#include <filesystem>

#include "common/json/read.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/files/project_files.hpp"
#include "ide/git/git.hpp"
#include "ide/git/repository_commits.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

const json::Record<FileCard>& json_codec(json::Tag<FileCard>) {
  static const auto codec = json::Record<FileCard>("FileCard")
                                .field("sizeBytes", &FileCard::size_bytes)
                                .field("madeByAgent", &FileCard::made_by_agent);
  return codec;
}

namespace {

namespace stdfs = std::filesystem;

// `file`'s path below `top`, its parts joined by "/"; none when it does not lie below it.
std::optional<std::string> below(const stdfs::path& top, const stdfs::path& file) {
  // Compares whole path parts, so "/a/shop" does not contain "/a/shopping/x" although the text
  // begins alike.
  auto t = top.begin();
  auto f = file.begin();
  for (; t != top.end(); ++t, ++f)
    if (f == file.end() || *t != *f) return std::nullopt;
  std::string rel;
  for (; f != file.end(); ++f) {
    // A path ending in a separator yields an empty last part; skipping it keeps a trailing "/" out
    // of the result.
    if (f->empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += f->string();
  }
  return rel;
}

// The branch name is read in the repository's checkout, while HEAD in the later calls is the
// session's own, because they run in `top`. A checkout with a detached HEAD answers false.
bool committed_on_branch(const Session& session, const stdfs::path& top, std::string_view rel) {
  auto branch = run_git(session.repo_path, {"symbolic-ref", "--short", "-q", "HEAD"});
  if (!branch || branch->empty()) return false;
  auto base = run_git(top, {"merge-base", "HEAD", *branch});
  if (!base) return false;
  auto names = run_git(top, {"diff", "--name-only", "-z", *base, "HEAD"});
  if (!names) return false;
  std::string_view rest = *names;
  while (!rest.empty()) {
    // With no NUL left, `end` becomes the rest's length, and the clipped step below then empties
    // `rest` and ends the loop.
    const auto end = std::min(rest.find('\0'), rest.size());
    if (end > 0 && rest.substr(0, end) == rel) return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

bool made_by(const Session& session, const stdfs::path& file) {
  auto top = run_git(session.cwd, {"rev-parse", "--show-toplevel"});
  if (!top) return false;
  std::error_code ec;
  const stdfs::path canonical_top = stdfs::canonical(*top, ec);
  if (ec) return false;
  const auto rel = below(canonical_top, file);
  if (!rel) return false;
  // A failed listing counts as empty, so the search still goes on to the commits. Trailing slashes
  // are cut because `*rel` never ends in one.
  for (std::string changed : git_changed_paths(canonical_top).value_or(std::vector<std::string>{})) {
    while (changed.ends_with('/')) changed.pop_back();
    if (changed == *rel) return true;
  }
  return session.worktree && committed_on_branch(session, canonical_top, *rel);
}

}  // namespace

std::optional<FileCard> file_card(SessionRegistry& sessions, const ProjectsStore& store, WorktreeListCache& worktrees,
                                  std::string_view path, const std::optional<std::string>& session) {
  // An unknown session id leaves `who` empty: the card is still made, with false in its second
  // field.
  const auto who = session ? find_session(sessions, *session) : std::nullopt;
  auto projects = store.projects_snapshot();
  if (!projects) return std::nullopt;
  const auto folders = project_folders(worktrees, *projects);
  if (folders.empty()) return std::nullopt;
  auto resolved = path_in_projects(path, folders);
  if (!resolved) return std::nullopt;
  std::error_code ec;
  if (!stdfs::is_regular_file(*resolved, ec)) return std::nullopt;
  const auto size = stdfs::file_size(*resolved, ec);
  if (ec) return std::nullopt;
  return FileCard{size, who && made_by(*who, *resolved)};
}

}  // namespace morvik::ide
