/*
 * Checks the verdicts against a real git repository in a temporary folder, so the branch's commit
 * is found by running git. The first entry is compared as whole JSON, which fixes the field order
 * and the order of the `why` lines. Then the branch is moved one commit on, and a table of items
 * runs against the new state.
 */
#include "ide/checks/check_evidence.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/board/board_item.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

// `repo` is built from `desk.dir`, so `desk` has to stay declared before it.
struct EvidenceRig {
  test::SessionRig desk;
  std::filesystem::path repo = desk.dir / "repo";
  std::string head;
  EvidenceRig() {
    testing::make_repository(repo);
    head = testing::sh_ok("git rev-parse HEAD", repo);
    // Drops the newline that ends git's output; left in, it would spoil the expected JSON and the
    // abbreviated ids' source.
    head.pop_back();
  }
  BoardItem item(std::uint32_t passed, std::uint32_t failed, std::optional<std::string> sha) {
    BoardItem i;
    i.id = "b7";
    // Carries a commit id, a code span and a file name, so the test can see them leave the title
    // and turn up in `why`.
    i.title = "Fix the totals (commit 3f9a2c1) in `totals()` and tidy the README.md notes.";
    i.seat = Seat{OrchestratorLevel::repository, "Shop", repo.string()};
    i.changed_at = 100;
    i.evidence.tests = Tests{passed, failed, "unit"};
    if (sha) i.evidence.commit = Commit{*sha, "main"};
    return i;
  }
};

TEST(CheckEvidence, TellsWhetherTheTestsRanAtTheBranchsCommit) {
  EvidenceRig rig;
  // Seven characters is the shortest id that is still compared, so this sits right on the limit.
  auto entry = describe_check_run(*rig.desk.context->sessions, rig.item(12, 0, rig.head.substr(0, 7)), 50);
  ASSERT_TRUE(entry);
  EXPECT_EQ(json::write_text(*entry),
            R"({"title":"Fix the totals in and tidy the notes.","project":"Shop","tested":"green",)"
            R"x("words":"All 12 tests passed","why":["Board item b7; suite unit","totals()","commit 3f9a2c1",)x"
            R"("README.md","tested at )" +
                rig.head.substr(0, 7) + " on main; the branch is at " + rig.head + R"( now"]})");

  const std::string old_head = rig.head;
  // An empty commit is enough to move the branch, which leaves `old_head` one behind.
  testing::sh_ok("git commit -q --allow-empty -m more", rig.repo);
  struct Case {
    std::string label;
    BoardItem item;
    std::string tested;
    std::string words;
  };
  // The last two rows use the outdated commit as well, showing that failures and an empty run
  // outrank "earlier".
  const Case cases[] = {
      {"one more commit", rig.item(12, 0, old_head), "earlier",
       "12 tests passed, but at an earlier commit: tested at an earlier commit, not the latest"},
      {"six characters", rig.item(12, 0, old_head.substr(0, 6)), "notChecked",
       "12 tests passed; which version was tested couldn't be checked"},
      {"no commit", rig.item(3, 0, std::nullopt), "notChecked",
       "3 tests passed; which version was tested couldn't be checked"},
      {"failures", rig.item(10, 2, old_head), "failed", "2 of 12 tests failed"},
      {"nothing ran", rig.item(0, 0, old_head), "failed", "No tests ran"},
  };
  for (const Case& c : cases) {
    const auto e = describe_check_run(*rig.desk.context->sessions, c.item, 50);
    ASSERT_TRUE(e) << c.label;
    EXPECT_EQ(e->tested, c.tested) << c.label;
    EXPECT_EQ(e->words, c.words) << c.label;
  }
  // The item changed at 100, so 101 is the first `since` that leaves it out.
  EXPECT_FALSE(describe_check_run(*rig.desk.context->sessions, rig.item(1, 0, std::nullopt), 101));
  BoardItem untested = rig.item(1, 0, std::nullopt);
  untested.evidence.tests.reset();
  // With `since` at 0 the time cannot exclude the item; only the missing test record does.
  EXPECT_FALSE(describe_check_run(*rig.desk.context->sessions, untested, 0));
  BoardItem empty_project = rig.item(1, 0, std::nullopt);
  empty_project.seat.project = "";
  empty_project.raised_at.project = "Other";
  // The empty seat project is kept and "Other" is not used in its place.
  EXPECT_EQ(describe_check_run(*rig.desk.context->sessions, empty_project, 0)->project, "");
}

}  // namespace
}  // namespace morvik::ide
