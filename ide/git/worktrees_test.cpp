/*
 * Checks the readers of git's worktree files against a real git. The first test feeds fixed text
 * to `parse_worktree_porcelain`; the later ones build throwaway repositories with shell commands
 * and compare what the direct readers give with the installed git's own list. That list goes
 * through the same parser, so the fixed texts are what pins the parser itself. The other half is
 * declining: where git may read a file otherwise, the readers must give nullopt or `unsure`.
 * `isolate_git` comes before the first repository in each test that makes one.
 */
#include "ide/git/worktrees.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "ide/git/git.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {

// Readable failures.
void PrintTo(const Worktree& w, std::ostream* os) {
  *os << "{" << w.path << ", " << w.branch.value_or("<none>") << ", " << w.head << ", " << (w.main ? "main" : "-")
      << (w.bare ? ", bare" : "") << (w.detached ? ", detached" : "") << (w.locked ? ", locked " + *w.locked : "")
      << (w.prunable ? ", prunable " + *w.prunable : "") << "}";
}

namespace {

// The expected records are written by position: path, branch, head, main, bare, detached, locked,
// prunable. A field put in the middle of `Worktree` would shift these rows. The row for `/b` ends
// in an empty text, a lock without a reason, which is not the same as nullopt, no lock.
TEST(WorktreePorcelain, ReadsOneRecordPerBlockWithTheFirstAsMain) {
  struct Case {
    const char* label;
    std::string_view text;
    std::vector<Worktree> records;
  };
  const std::vector<Case> cases{
      {"checkout and detached worktree",
       "worktree /src/app\nHEAD 1a2b\nbranch refs/heads/main\n\nworktree /src/app-wt\nHEAD 3c4d\ndetached\n\n",
       {{"/src/app", "main", "1a2b", true}, {"/src/app-wt", std::nullopt, "3c4d", false, false, true}}},
      {"bare repository", "worktree /repos/x.git\nbare\n", {{"/repos/x.git", std::nullopt, "", true, true}}},
      {"locked with and without a reason, prunable",
       "worktree /a\nHEAD 1\n\nworktree /b\nHEAD 2\nlocked\n\nworktree /c\nHEAD 3\nlocked on a USB disk\n\n"
       "worktree /d\nHEAD 4\nprunable gitdir file points to non-existent location\n",
       {{"/a", std::nullopt, "1", true},
        {"/b", std::nullopt, "2", false, false, false, ""},
        {"/c", std::nullopt, "3", false, false, false, "on a USB disk"},
        {"/d", std::nullopt, "4", false, false, false, std::nullopt, "gitdir file points to non-existent location"}}},
      {"CR LF line ends",
       "worktree /a\r\nHEAD 1\r\nbranch refs/heads/dev\r\n\r\nworktree /b\r\nHEAD 2\r\n",
       {{"/a", "dev", "1", true}, {"/b", std::nullopt, "2", false}}},
      {"a block without a path is dropped and not counted",
       "HEAD 9\nbranch refs/heads/x\n\nworktree /c\nHEAD 3\n",
       {{"/c", std::nullopt, "3", true}}},
      {"a branch outside refs/heads stays whole; a later line replaces an earlier one",
       "worktree /d\nbranch refs/remotes/o/x\nHEAD 1\nHEAD 2\n",
       {{"/d", "refs/remotes/o/x", "2", true}}},
      {"paths with spaces and blank noise",
       "\n\n\nworktree /my repos/app\nlocked reason\n\n\n",
       {{"/my repos/app", std::nullopt, "", true, false, false, "reason"}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_worktree_porcelain(c.text), c.records) << c.label;
}

// git's own list, as it gives it.
std::vector<Worktree> listed_by_git(const std::filesystem::path& folder) {
  // When git fails, the failure is recorded here and the empty text parses to no records, so the
  // caller's comparison still runs instead of ending in an exception.
  auto listing = run_git(folder, {"worktree", "list", "--porcelain"});
  EXPECT_TRUE(listing.has_value()) << (listing ? "" : listing.error());
  return parse_worktree_porcelain(listing.value_or(""));
}

// Ours, through whichever way it takes.
std::optional<std::vector<Worktree>> listed(const std::filesystem::path& folder) {
  std::expected<std::vector<Worktree>, std::string> worktrees = list_worktrees(folder);
  if (worktrees) return std::move(worktrees.value());
  ADD_FAILURE() << folder << ": " << worktrees.error();
  return std::nullopt;
}

TEST(WorktreeRecords, ReadAsGitListsThemWithoutStartingGit) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto repo = dir / "my repo";
  testing::make_repository(repo);
  // An optional equals a plain vector only when it holds an equal one, so a reader that declines
  // fails here just like one that reads wrongly.
  EXPECT_EQ(read_worktree_records(repo), listed_by_git(repo)) << "only the main checkout";

  // Of each kind, several on branches so that the order of the records counts; one branch only in
  // the packed refs, one not made yet.
  testing::sh_ok(
      "for n in 3 1 2; do git worktree add -q -b morvik/claude-$n ../wt-$n; done"
      " && git worktree add -q --detach '../wt detached'"
      " && git worktree add -q -b locked ../wt-locked && git worktree lock ../wt-locked"
      " && git worktree add -q -b held ../wt-held && git worktree lock --reason 'on a USB disk' ../wt-held"
      " && git worktree add -q -b gone ../wt-gone && rm -rf ../wt-gone"
      " && git worktree add -q -b gone-locked ../wt-gone-locked && git worktree lock ../wt-gone-locked"
      " && rm -rf ../wt-gone-locked"
      " && git -C ../wt-3 symbolic-ref HEAD refs/heads/morvik/unborn"
      " && git pack-refs --all && git -C ../wt-1 commit -q --allow-empty -m loose",
      repo);
  // `wt-1` commits after the packing, so its loose ref holds a newer commit than the packed one
  // and must win; `wt-3` stands on a branch without a commit, for which git reports an id of
  // zeros.
  const std::vector<Worktree> by_git = listed_by_git(repo);
  // The main checkout, three numbered worktrees, and the detached, locked, held, gone and
  // gone-locked ones: 1 + 3 + 5 = 9. Without this check, two short lists from a broken setup could
  // agree and pass.
  ASSERT_EQ(by_git.size(), 9u);
  EXPECT_EQ(read_worktree_records(repo), by_git);
  EXPECT_EQ(listed(repo), by_git);

  // A record without its path is passed over, as git passes it over; so is a main checkout detached.
  std::filesystem::remove(repo / ".git" / "worktrees" / "wt-1" / "gitdir");
  testing::sh_ok("git checkout -q --detach", repo);
  EXPECT_EQ(read_worktree_records(repo), listed_by_git(repo));
}

TEST(WorktreeRecords, WhatGitMayReadOtherwiseIsAskedOfGit) {
  testing::isolate_git();
  struct Case {
    const char* label;
    const char* change;  // run in the repository, which has a linked worktree ../wt on branch wt
  };
  const std::vector<Case> cases{
      {"a path relative to the record", "printf '../../../wt/.git\\n' > .git/worktrees/wt/gitdir"},
      {"a HEAD that is a link", "cd .git/worktrees/wt && mv HEAD HEAD.kept && ln -s HEAD.kept HEAD"},
      {"a HEAD that names a ref outside the branches", "git -C ../wt symbolic-ref HEAD refs/remotes/origin/x"},
      {"a branch whose ref is a link to another", "git -C ../wt symbolic-ref refs/heads/wt refs/heads/main"},
      {"a lock reason git writes quoted", "git worktree lock --reason 'the \"big\" disk' ../wt"},
      {"an extension of the repository", "git config extensions.worktreeConfig true"},
      {"paths compared without case", "git config core.ignoreCase true"},
      {"a config that includes another", "git config include.path extra"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const auto repo = dir / "repo";
    testing::make_repository(repo);
    testing::sh_ok(std::string("git worktree add -q -b wt ../wt && ") + c.change, repo);
    // Both halves are needed: the direct reader has to decline, and `list_worktrees` has to turn
    // that into git's own answer rather than an error or an empty list.
    EXPECT_EQ(read_worktree_records(repo), std::nullopt) << c.label;
    EXPECT_EQ(listed(repo), listed_by_git(repo)) << c.label;
  }

  // A folder inside a repository, or a linked worktree, is asked of git; a folder in none is git's error.
  testing::TempDir dir;
  testing::make_repository(dir / "repo");
  testing::sh_ok("mkdir inside && git worktree add -q -b wt ../wt", dir / "repo");
  for (const auto& folder : {dir / "repo" / "inside", dir / "wt"}) {
    EXPECT_EQ(read_worktree_records(folder), std::nullopt) << folder;
    // git gives the same list from anywhere in the repository, so the expected one is taken at its
    // top folder for both.
    EXPECT_EQ(listed(folder), listed_by_git(dir / "repo")) << folder;
  }
  std::filesystem::create_directories(dir / "plain");
  EXPECT_FALSE(list_worktrees(dir / "plain").has_value());
}

// git's own list of the linked worktrees, without the commits.
std::vector<Worktree> linked_listed_by_git(const std::filesystem::path& repository) {
  auto listing = run_git(repository, {"worktree", "list", "--porcelain"});
  EXPECT_TRUE(listing.has_value());
  std::vector<Worktree> out = parse_worktree_porcelain(listing.value_or(""));
  // Has to come before the rebuild below, which resets `main` to false and would leave the main
  // checkout looking like a linked one.
  std::erase_if(out, [](const Worktree& w) { return w.main; });
  // Keeps the two fields `read_linked_worktrees` fills; the commit, the detached mark, the lock
  // and the prunable reason go back to their defaults so that whole records can be compared.
  for (Worktree& w : out) w = Worktree{.path = w.path, .branch = w.branch};
  return out;
}

TEST(RecordedWorktrees, ReadAsGitListsThemOrAskGitWhenUnsure) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto repo = dir / "repo";
  testing::make_repository(repo);
  const auto git_folder = repo / ".git";
  // git makes the `worktrees` folder with the first linked worktree. Its absence is a definite
  // answer, an empty list, and must not be confused with nullopt, which sends the caller to git.
  EXPECT_EQ(read_linked_worktrees(git_folder), std::vector<Worktree>{}) << "no worktrees";

  // Several of each kind, so that the order of the records counts.
  testing::sh_ok(
      "for n in 1 2 3 4 5; do git worktree add -q -b morvik/claude-$n ../wt-$n; done"
      " && git worktree add -q --detach '../wt detached'"
      " && git worktree add -q -b locked ../wt-locked && git worktree lock ../wt-locked"
      " && git worktree add -q -b gone ../wt-gone && rm -rf ../wt-gone"
      " && git -C ../wt-3 symbolic-ref HEAD refs/heads/morvik/unborn",
      repo);
  const std::vector<Worktree> by_git = linked_listed_by_git(repo);
  ASSERT_EQ(by_git.size(), 8u);
  EXPECT_EQ(read_linked_worktrees(git_folder), by_git);

  // A record without its path is passed over, as git passes it over.
  std::filesystem::remove(git_folder / "worktrees" / "wt-1" / "gitdir");
  EXPECT_EQ(read_linked_worktrees(git_folder), linked_listed_by_git(repo));

  // A path relative to the record is git's to read.
  testing::write_file(git_folder / "worktrees" / "wt-2" / "gitdir", "../../../wt-2/.git\n");
  // One such record refuses the whole reading, though others still read plainly: a partial list
  // would pass for a complete one.
  EXPECT_EQ(read_linked_worktrees(git_folder), std::nullopt);
}

TEST(WorktreeFolders, NamedAsGitListsThemOrNoneWhereGitMayNameThemOtherwise) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto repo = dir / "repo";
  testing::make_repository(repo);
  EXPECT_EQ(linked_worktree_folders(repo), std::vector<std::string>{}) << "no worktrees";

  testing::sh_ok(
      "git worktree add -q -b a '../with space' && git worktree add -q --detach ../detached"
      " && git worktree add -q -b locked ../locked && git worktree lock ../locked"
      " && git worktree add -q -b gone ../gone && rm -rf ../gone"
      " && git worktree add -q -b nameless ../nameless && rm .git/worktrees/nameless/gitdir",
      repo);
  std::vector<std::string> by_git;
  for (const Worktree& w : linked_listed_by_git(repo)) by_git.push_back(w.path);
  ASSERT_EQ(by_git.size(), 4u);
  auto ours = linked_worktree_folders(repo);
  ASSERT_TRUE(ours);
  // Our folders come in no promised order, whereas git lists linked worktrees by path, so ours are
  // sorted and git's are left as they are.
  std::ranges::sort(*ours);
  EXPECT_EQ(*ours, by_git);

  struct Case {
    const char* label;
    const char* change;  // run in the repository, which has a linked worktree ../wt
    const char* top;     // the folder read, from the repository's parent
  };
  // `change` runs inside the repository, while `top` is taken from its parent. Where the change is
  // `true` nothing is altered: the folder read, `wt`, is the case itself. The last row makes a
  // folder beside the repository whose `.git` is a symbolic link to the real one.
  const std::vector<Case> cases{
      {"a path relative to the record", "printf '../../../wt/.git\\n' > .git/worktrees/wt/gitdir", "repo"},
      {"white space before the line's end", "printf '%s/.git \\n' \"$(cd ../wt && pwd)\" > .git/worktrees/wt/gitdir",
       "repo"},
      {"records kept elsewhere", "mv .git/worktrees ../records && printf '../records\\n' > .git/commondir", "repo"},
      {"a linked worktree's folder", "true", "wt"},
      {"a folder inside the repository", "mkdir inside", "repo/inside"},
      {"a .git that is a link", "mkdir ../linked && ln -s \"$PWD/.git\" ../linked/.git", "linked"},
  };
  for (const Case& c : cases) {
    testing::TempDir at;
    testing::make_repository(at / "repo");
    testing::sh_ok(std::string("git worktree add -q -b wt ../wt && ") + c.change, at / "repo");
    EXPECT_EQ(linked_worktree_folders(at / c.top), std::nullopt) << c.label;
  }
}

TEST(CheckoutRecord, ALinkedWorktreeIsReadFromItsGitFileAndItsRecordAsGitListsIt) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto repo = dir / "repo";
  testing::make_repository(repo);
  testing::sh_ok(
      "git worktree add -q -b morvik/codex-1 '../in folder/codex-1' && git worktree add -q --detach ../detached"
      " && git worktree add -q -b nameless ../nameless && rm .git/worktrees/nameless/gitdir"
      " && git worktree add -q -b relative ../relative && printf '../../../relative/.git\\n' > "
      ".git/worktrees/relative/gitdir"
      " && git worktree add -q -b linked-head ../linked-head"
      " && cd .git/worktrees/linked-head && mv HEAD HEAD.kept && ln -s HEAD.kept HEAD",
      repo);
  std::vector<Worktree> by_git = listed_by_git(repo);
  // Finds git's record by the end of its path and cuts it to path and branch, the fields
  // `read_checkout` fills. The added slash makes the match start at a whole folder name:
  // `detached` matches `/detached` but not `/wt-detached`.
  const auto as_git_lists = [&](const std::string& leaf) {
    for (const Worktree& w : by_git)
      if (w.path.ends_with("/" + leaf)) return Worktree{.path = w.path, .branch = w.branch};
    // A leaf git does not list gives a record with an empty path, so the comparison below fails
    // with both records printed.
    return Worktree{};
  };
  // git names a record after the last part of the worktree's path, so `in folder/codex-1` is
  // recorded as `codex-1`, and the full path has to come from the record's content.
  for (const char* leaf : {"in folder/codex-1", "detached"}) {
    const Checkout checkout = read_checkout(dir / leaf);
    EXPECT_EQ(checkout.kind, Checkout::Kind::linked) << leaf;
    EXPECT_EQ(checkout.git_folder, repo / ".git") << leaf;
    EXPECT_EQ(checkout.worktree, as_git_lists(leaf)) << leaf;
  }
  struct Case {
    std::filesystem::path folder;
    Checkout::Kind kind;
  };
  // A record without `gitdir` counts as `other` because git leaves it out of its list, while a
  // relative path or a linked HEAD is `unsure`. `in folder` has a checkout below it but no `.git`
  // of its own, so it is `none`.
  for (const Case& c : std::initializer_list<Case>{{repo, Checkout::Kind::other},
                                                   {dir / "nameless", Checkout::Kind::other},
                                                   {dir / "in folder", Checkout::Kind::none},
                                                   {dir / "relative", Checkout::Kind::unsure},
                                                   {dir / "linked-head", Checkout::Kind::unsure}})
    EXPECT_EQ(read_checkout(c.folder).kind, c.kind) << c.folder;
  // A `.git` file naming what is not a worktree's record is git's to read.
  testing::write_file(dir / "odd" / ".git", "gitdir: " + (repo / ".git").string() + "\n");
  EXPECT_EQ(read_checkout(dir / "odd").kind, Checkout::Kind::unsure);
}

}  // namespace
}  // namespace morvik::ide
