/*
 * Tests the range arithmetic alone, the reading of hunk headers from a real diff, and the whole
 * comparison on a temporary repository with an agent's worktree. The fixture records the
 * checkpoint before any test edits a file, so whatever a test writes to the checkout counts as the
 * person's change since then. It passes sessions and checkpoints in through the registry and the
 * checkpoints file that the compared code reads.
 */
#include "ide/continuity/checkout_overlaps.hpp"

#include <gtest/gtest.h>

#include "ide/landing/checkpoints.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

std::string numbered(int from, int to, std::string_view changed = {}, int at = 0) {
  std::string text;
  for (int i = from; i <= to; ++i) text += i == at ? std::string(changed) + "\n" : "line " + std::to_string(i) + "\n";
  return text;
}

TEST(CheckoutOverlaps, RangesMeetWhenTheyShareALineAndAnInsertionCoversTheLineItFollows) {
  struct Case {
    std::vector<Lines> person, agent;
    bool meet;
  };
  for (const Case& c : std::initializer_list<Case>{{{{10, 3}}, {{12, 1}}, true},
                                                   {{{10, 2}}, {{12, 1}}, false},
                                                   {{{12, 0}}, {{12, 1}}, true},
                                                   {{{0, 0}}, {{0, 0}}, true},
                                                   {{{13, 1}}, {{12, 1}}, false},
                                                   {{}, {{12, 1}}, false}})
    EXPECT_EQ(lines_overlap(c.person, c.agent), c.meet)
        << (c.person.empty() ? 0 : c.person[0].start) << " against " << c.agent[0].start;
}

// A checkout with a checkpoint, the person's edits since, and an agent at work in a worktree of
// its own.
class Overlaps : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_git();
    testing::make_repository(repo_);
    testing::write_file(repo_ / "a.txt", numbered(1, 20));
    testing::write_file(repo_ / "b.txt", numbered(1, 10));
    testing::write_file(repo_ / "c.txt", numbered(1, 10));
    testing::sh_ok("git add -A && git commit -qm start", repo_);
    // The agent's branch starts at the same commit as the checkout, so the merge base holds the
    // same files as the checkpoint and the line numbers of both sides can be compared.
    testing::sh_ok("git worktree add -q -b agent '" + worktree_.string() + "'", repo_);
    // Taken while the checkout is still unedited; edits made before this would be part of the
    // checkpoint and not count as changes.
    auto snapshot = snapshot_worktree_commit(repo_, "checkpoint");
    ASSERT_TRUE(snapshot) << snapshot.error();
    Checkpoint checkpoint{"c1", "Shop", "Set aside",
                          true, 100,    {{repo_.string(), "checkout", "main", {}, snapshot->commit}}};
    // Has no entry of kind "checkout", so asking for "c2" finds a checkpoint with nothing in it to
    // compare.
    Checkpoint worktrees_only{"c2", "Shop", "Set aside",
                              true, 100,    {{worktree_.string(), "worktree", {}, {}, snapshot->commit}}};
    testing::write_file(checkpoints_, serialize_checkpoints({checkpoint, worktrees_only}));
    Session agent;
    agent.id = "s1";
    agent.label = "Helper";
    agent.role = SessionRole::agent;
    agent.worktree = true;
    agent.cwd = worktree_.string();
    agent.repo_path = repo_.string() + "/";  // a trailing separator still names the checkout
    sessions_.lock_anyway()->push_back(agent);
  }

  std::vector<std::pair<Session, Overlap>> overlaps(std::optional<std::string> id = "c1") {
    return overlaps_with_checkout(sessions_, checkpoints_, project_, id);
  }

  // Declared first because the paths and the project below are initialised from it.
  testing::TempDir dir_;
  stdfs::path repo_ = dir_ / "shop";
  stdfs::path worktree_ = dir_ / "wt";
  stdfs::path checkpoints_ = dir_ / "checkpoints.json";
  Project project_{"Shop", {{(dir_ / "shop").string(), "shop"}}};
  SessionRegistry sessions_;
};

TEST_F(Overlaps, FilesBothSidesChangedAreToldWithTheirRangesAndWhetherTheLinesMeet) {
  testing::write_file(repo_ / "a.txt", numbered(1, 20, "mine", 2));
  testing::write_file(worktree_ / "a.txt", numbered(1, 20, "theirs", 15));
  testing::write_file(repo_ / "b.txt", numbered(1, 10, "mine", 5));
  testing::write_file(worktree_ / "b.txt", numbered(1, 10, "theirs", 5));
  // Changed by the agent alone, so it must be missing from the result.
  testing::write_file(worktree_ / "c.txt", numbered(1, 10, "theirs", 5));
  testing::write_file(repo_ / "new file.txt", "mine\n");
  testing::write_file(worktree_ / "new file.txt", "theirs\n");
  // `-a` stages tracked files only, so "new file.txt" stays untracked in the worktree. The
  // comparison thus has to find committed and uncommitted work together.
  testing::sh_ok("git commit -qam 'the agent commits part of it'", worktree_);
  // Counted after the agent's commit, which itself adds objects to the shared repository; any
  // later difference can only come from the comparison.
  const std::string objects_before = testing::sh_ok("git count-objects -v", repo_);
  const std::string checkout_before = testing::untouched_state(repo_);

  const auto found = overlaps();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first.id, "s1");
  const Overlap& overlap = found[0].second;
  EXPECT_EQ(overlap.repository, "shop");
  EXPECT_EQ(overlap.label, "Helper");
  EXPECT_EQ(overlap.files, (std::vector<OverlapFile>{{"a.txt", {{2, 1}}, {{15, 1}}, false},
                                                     {"b.txt", {{5, 1}}, {{5, 1}}, true},
                                                     {"new file.txt", {{0, 0}}, {{0, 0}}, true}}));
  EXPECT_EQ(overlap.conflicts, (std::vector<std::string>{"b.txt", "new file.txt"}));
  // Asked again and again, the comparison leaves nothing behind in the person's repository.
  (void)overlaps();
  EXPECT_EQ(testing::sh_ok("git count-objects -v", repo_), objects_before);
  EXPECT_EQ(testing::untouched_state(repo_), checkout_before);
}

TEST_F(Overlaps, NothingIsComparedWithoutACheckoutTheAgentTouchedOrAChangeOfThePersons) {
  testing::write_file(worktree_ / "a.txt", numbered(1, 20, "theirs", 3));
  // The person changed nothing since the checkpoint.
  EXPECT_TRUE(overlaps().empty());
  testing::write_file(repo_ / "a.txt", numbered(1, 20, "mine", 3));
  EXPECT_TRUE(overlaps(std::nullopt).empty());
  EXPECT_TRUE(overlaps("c9").empty());
  EXPECT_TRUE(overlaps("c2").empty());  // worktree entries are never the person's checkout
  // The same edits do overlap under "c1", so the empty answers above come from the checkpoint
  // asked for and not from the files.
  EXPECT_EQ(overlaps().size(), 1u);
  // An agent whose worktree is gone, or that works in the checkout itself, is not compared.
  sessions_.lock_anyway()->front().cwd = (dir_ / "gone").string();
  EXPECT_TRUE(overlaps().empty());
  sessions_.lock_anyway()->front().cwd = repo_.string();
  sessions_.lock_anyway()->front().worktree = false;
  EXPECT_TRUE(overlaps().empty());
}

TEST(ChangedLines, HunksAreReadFromTheOldSideAndUnreadableHeadersArePassedOver) {
  testing::isolate_git();
  testing::TempDir dir;
  testing::make_repository(dir.path());
  testing::write_file(dir / "a.txt", numbered(1, 20));
  testing::sh_ok("git add -A && git commit -qm one", dir.path());
  // Keeps just the 40 hexadecimal digits of the commit id, since it is passed on as a revision.
  const std::string one = testing::sh_ok("git rev-parse HEAD", dir.path()).substr(0, 40);
  std::string text = numbered(1, 20, "changed", 4);
  // The two lines take 8 characters each with their line breaks, so 16 are cut.
  text.replace(text.find("line 11\nline 12\n"), 16, "");
  testing::write_file(dir / "a.txt", text + "tail\n");
  testing::sh_ok("git commit -qam two", dir.path());
  auto ranges = changed_lines(dir.path(), one, "HEAD", "a.txt");
  ASSERT_TRUE(ranges) << ranges.error();
  EXPECT_EQ(*ranges, (std::vector<Lines>{{4, 1}, {11, 2}, {20, 0}}));
  // A revision git cannot resolve must come back as an error, not as an empty list of ranges.
  EXPECT_FALSE(changed_lines(dir.path(), "nothing-like-this", "HEAD", "a.txt"));
}

}  // namespace
}  // namespace morvik::ide
