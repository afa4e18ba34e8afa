// File cards against real repositories: what a file is, and whether the session asking made it.
#include "ide/review/file_card.hpp"

#include <gtest/gtest.h>

#include "ide/projects/projects_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

// Builds two repositories and a worktree, registers one session in the worktree and one in the
// checkout, then asks for cards by table.
TEST(FileCard, SizeAndWhetherTheSessionMadeIt) {
  testing::isolate_git();
  TempDir dir;
  // Canonical from the start, because a temporary folder may sit behind a symbolic link and the
  // code under test compares path parts one by one.
  const stdfs::path base = stdfs::canonical(dir.path());
  const stdfs::path repo = base / "shop";
  const stdfs::path other = base / "blog";
  make_repository(repo);
  make_repository(other);
  write_file(repo / "kept.txt", "kept\n");
  write_file(repo / "Case.txt", "c\n");
  // Committed before the worktree is made, so the helper's folder gets its own kept.txt, which
  // stays untouched there and must answer false.
  sh_ok("git add -A && git commit -qm files", repo);
  const stdfs::path tree = base / "helper";
  sh_ok("git worktree add -q -b helper " + tree.string(), repo);
  write_file(tree / "committed.txt", "done\n");
  sh_ok("git add -A && git commit -qm work", tree);
  write_file(tree / "new.txt", "fresh\n");  // untracked
  // Edits the checkout's copy only; the worktree's kept.txt keeps its 5 bytes.
  write_file(repo / "kept.txt", "the person's edit\n");
  write_file(other / "README.md", "changed\n");
  write_file(base / "outside.txt", "x\n");

  SessionRegistry sessions;
  const ProjectsStore projects(base / "data" / "projects.json",
                               std::vector<Project>{{.name = "Shop",
                                                     .repositories = {{.path = repo.string(), .name = "shop"},
                                                                      {.path = other.string(), .name = "blog"}}}});
  auto add = [&](Session s) { sessions.lock_anyway()->push_back(std::move(s)); };
  add({.id = "w", .repo_path = repo.string(), .cwd = tree.string(), .worktree = true});
  // Without a worktree of its own, this session is credited with uncommitted changes only.
  add({.id = "c", .repo_path = repo.string(), .cwd = repo.string(), .worktree = false});

  struct Case {
    stdfs::path path;
    std::optional<std::string> session;
    std::optional<FileCard> card;
  };
  // Sizes count the newline: "fresh\n" is 6 bytes, "done\n" 5, "changed\n" 8 and "the person's
  // edit\n" 18. An empty card means the path must be refused altogether, which differs from a card
  // that says false.
  const std::vector<Case> cases{
      {tree / "new.txt", "w", FileCard{6, true}},        // untracked counts as changed
      {tree / "committed.txt", "w", FileCard{5, true}},  // committed on its branch
      {tree / "kept.txt", "w", FileCard{5, false}},
      {tree / "new.txt", std::nullopt, FileCard{6, false}},
      {tree / "new.txt", "nobody", FileCard{6, false}},
      {repo / "kept.txt", "c", FileCard{18, true}},       // in the checkout, the person's edit counts too
      {tree / "committed.txt", "c", FileCard{5, false}},  // another folder than the session's
      {repo / "case.txt", "c", std::nullopt},             // no such file: letter case counts
      {other / "README.md", "c", FileCard{8, false}},     // another repository
      {base / "outside.txt", "w", std::nullopt},
      {tree, "w", std::nullopt},  // a folder has no card
  };
  // Created after the worktree was added, so its listings cannot predate that folder.
  WorktreeListCache worktrees;
  for (const Case& c : cases)
    EXPECT_EQ(file_card(sessions, projects, worktrees, c.path.string(), c.session), c.card) << c.path;
}

}  // namespace
}  // namespace morvik::ide
