/*
 * Clears a worktree in an order that matters: cargo is asked for build folders while the manifests
 * still exist, mounts are ruled out, loose links are removed, ignored files are ruled out, sizes
 * are taken, git removes the worktree, and only then do the build folders go. A refusal ends the
 * sequence where it stands, so links removed earlier stay removed. `remove_worktree_and_cache`
 * runs the same sequence with a spent budget and then deletes the branch.
 */
#include "ide/machine/worktree_removal.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "common/fs/paths.hpp"
#include "common/text/lines.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/machine/build_cache_removal.hpp"
#include "ide/machine/cargo_cache.hpp"
#include "ide/machine/find_links.hpp"
#include "ide/machine/tree_removal.hpp"
#include "ide/machine/worktree_survey.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

}  // namespace

std::expected<ClearedWorktree, RemovalFailure> clear_worktree(const sfs::path& checkout, const sfs::path& worktree,
                                                              LookBudget& budget, CargoStall stall) {
  ClearedWorktree cleared;
  const auto home = cargo_home(platform::process_environment());
  std::vector<sfs::path> build_folders;
  for (const char* manifest : {"Cargo.toml", "src-tauri/Cargo.toml"}) {
    const sfs::path path = worktree / manifest;
    std::error_code ec;
    // `symlink_status` does not follow links, so a manifest that is itself a link is passed over
    // like a missing one.
    if (!sfs::is_regular_file(sfs::symlink_status(path, ec))) continue;
    auto answer = cargo_build_directory(path);
    if (!answer) {
      // Only a time-out, recognised by its message, can keep the worktree. Any other cargo failure
      // is printed and the manifest skipped under either `stall` value.
      if (stall == CargoStall::keeps && answer.error().find("did not answer within") != std::string::npos)
        return std::unexpected(
            RemovalFailure{false, "cargo could not say where its build files are (" + answer.error() + ")"});
      std::fprintf(stderr, "build cache: cargo could not be asked about %s: %s\n", path.c_str(),
                   answer.error().c_str());
      continue;
    }
    auto folder = parse_cargo_build_directory(*answer);
    if (!folder) {
      std::fprintf(stderr, "build cache: cargo named no build directory for %s\n", path.c_str());
      continue;
    }
    // Both manifests may name one build folder. Comparing normalised paths keeps it once, so
    // `/t/a` and `/t/./a` are not measured and counted twice.
    if (std::ranges::none_of(build_folders,
                             [&](const sfs::path& f) { return f.lexically_normal() == folder->lexically_normal(); }))
      build_folders.push_back(*folder);
  }

  // `git worktree remove` deletes across a mount inside the worktree (a bind-mounted folder of the
  // person's, a tmpfs), so a worktree holding one stays, before anything of it is removed.
  if (auto mount = mount_inside(worktree))
    return std::unexpected(RemovalFailure{false, text::lossy_utf8(mount->native()) +
                                                     " is a mount point of another file system, which is never "
                                                     "crossed, so it was kept"});

  // Links git does not track go before the removal (a node_modules link to the checkout's own, say):
  // the link itself, never what it points at. Tracked links are the work's own and stay.
  auto links = find_links(worktree);
  if (!links) return std::unexpected(RemovalFailure{false, links.error()});
  if (!links->empty()) {
    auto untracked = landing_git(worktree, {"ls-files", "-z", "--others"});
    auto ignored =
        landing_git(worktree, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"});
    std::set<std::string> loose;
    // A listing that failed adds no names, so the links it would have named are left in place.
    for (const auto* list : {&untracked, &ignored})
      if (*list)
        for (std::string name : text::nul_entries(**list)) {
          // `--directory` ends folder names with a slash, while the relative path looked up below
          // has none: `node_modules/` is stored as `node_modules`.
          if (name.ends_with('/')) name.pop_back();
          loose.insert(std::move(name));
        }
    for (const auto& [link, target] : *links) {
      const std::string relative = link.lexically_relative(worktree).generic_string();
      if (!loose.contains(relative)) continue;
      std::error_code ec;
      // `remove` answers false without an error when nothing is there, so a link that has vanished
      // since the search also ends the clearing.
      if (!sfs::remove(link, ec) || ec)
        return std::unexpected(RemovalFailure{
            false, "the link " + text::lossy_utf8(link.native()) + " could not be removed (" + ec.message() + ")"});
      std::fprintf(stderr, "worktree %s: %s (a link to %s; the link was removed, its target untouched)\n",
                   worktree.c_str(), link.c_str(), target.c_str());
      cleared.links.emplace_back(link, target);
    }
  }

  // `git worktree remove` deletes the files git ignores along with the worktree, and those (a .env,
  // a local database) may be the person's: a worktree holding any stays, naming them.
  auto ignored =
      landing_git(worktree, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"});
  // The list is read afresh after the links have gone; an ignored `node_modules` link would
  // otherwise keep the worktree. A failed listing keeps it too, since ignored files can then not
  // be ruled out.
  if (!ignored) return std::unexpected(RemovalFailure{false, ignored.error()});
  if (const auto names = text::nul_entries(*ignored); !names.empty())
    return std::unexpected(RemovalFailure{false, ignored_files_reason(names) + ", so it was kept"});

  cleared.worktree_bytes = measure_folder(budget, worktree).bytes;
  std::vector<std::uint64_t> cache_sizes;
  for (const sfs::path& folder : build_folders) {
    // Sizes have to be taken before removal. A build folder inside the worktree counts as 0
    // because `worktree_bytes` already holds it: 900 bytes with a 700-byte build folder inside are
    // reported as 900 and 0, not 900 and 700.
    const bool inside = fs::is_inside(folder.lexically_normal().string(), worktree.lexically_normal().string());
    cache_sizes.push_back(inside ? 0 : measure_folder(budget, folder).bytes);
  }

  if (auto removed = landing_git(checkout, {"worktree", "remove", worktree.string()}); !removed)
    return std::unexpected(RemovalFailure{false, removed.error()});

  // Reached only once git has removed the worktree, so a refusal by git leaves the build folders
  // alone. A build folder that stays is printed and does not turn the result into a failure.
  for (std::size_t i = 0; i < build_folders.size(); ++i) {
    const sfs::path& folder = build_folders[i];
    if (!home) {
      std::fprintf(stderr, "build cache: left alone: no cargo home on this computer to check %s against\n",
                   folder.c_str());
      continue;
    }
    if (auto left = remove_build_cache(folder, *home)) {
      std::fprintf(stderr, "build cache: left alone: %s\n", left->c_str());
      continue;
    }
    std::error_code ec;
    // The bytes are added only when the folder is really gone, so the total never includes one
    // that is still on disk.
    if (!sfs::exists(sfs::symlink_status(folder, ec))) cleared.cache_bytes += cache_sizes[i];
  }
  return cleared;
}

std::expected<void, RemovalFailure> remove_worktree_and_cache(const sfs::path& checkout, const sfs::path& worktree,
                                                              std::string_view branch) {
  // Landing reports no sizes, so nothing is measured: the budget is spent before it starts.
  LookBudget budget;
  budget.deadline = std::chrono::steady_clock::now();
  if (auto cleared = clear_worktree(checkout, worktree, budget); !cleared) return std::unexpected(cleared.error());

  // This has to follow the worktree's removal, since git refuses to delete a branch that a
  // worktree has checked out. `-d` also refuses an unmerged branch, and the failure then carries
  // true because the worktree is already gone.
  if (auto deleted = landing_git(checkout, {"branch", "-d", std::string(branch)}); !deleted)
    return std::unexpected(RemovalFailure{true, deleted.error()});
  return {};
}

}  // namespace morvik::ide
