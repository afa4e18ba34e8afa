// The worktree survey on real git: every kind of worktree an agent leaves gets its verdict, and
// only a clean, pushed, stopped and idle one is offered. Files git ignores and commits only a
// detached HEAD's reflog holds keep their worktree.
#include "ide/machine/worktree_survey.hpp"

#include <gtest/gtest.h>

#include "ide/machine/machine_git_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The test paths and the git commands have to agree: git gets "../worktrees/" relative to `repo`,
// while the tests use `worktrees`, so the rig must keep the two folders side by side.
struct SurveyFixture : test::PushedRepositoryRig {
  // A worktree made by git in the worktree folder, its git files aged two hours unless `fresh`.
  stdfs::path add(const std::string& name, const std::string& how, bool fresh = false) {
    // With "-b done" git makes a new branch for the worktree; "--detach" names none, so `main` is
    // passed as the commit to check out.
    const bool detach = how == "--detach";
    testing::sh_ok("git worktree add -q " + how + " ../worktrees/" + name + (detach ? " main" : ""), repo);
    // Creating a worktree writes its index and HEAD, which would count as work within the hour and
    // hide the reason a test is after. Any git command that writes them later needs another `age`.
    if (!fresh) age(name);
    return worktrees / name;
  }

  SurveyInputs inputs() const {
    SurveyInputs in;
    in.worktree_folder = worktrees;
    // The repository is listed twice on purpose: the exact lists expected below fail if a worktree
    // is reported once per listing.
    in.repositories = {repo.string(), repo.string()};
    return in;
  }
};

LookBudget budget_of(std::chrono::seconds span) {
  LookBudget budget;
  // The deadline is a fixed point in time, so a budget is made just before its survey; one made
  // earlier would lose time to the git setup.
  budget.deadline = std::chrono::steady_clock::now() + span;
  return budget;
}

TEST(WorktreeSurvey, EachWorktreeGetsItsVerdictAndOnlyTheCleanStoppedOneIsOffered) {
  SurveyFixture f;
  const stdfs::path done = f.add("helper-done", "-b done");
  // The 4000 bytes make this worktree the larger of the two offered, which fixes its place as the
  // first finding.
  testing::write_file(done / "big.bin", std::string(4000, 'b'));
  testing::sh_ok("git add big.bin && git commit -qm big && git push -q origin done", done);
  f.age("helper-done");

  const stdfs::path ahead = f.add("helper-ahead", "-b ahead");
  // Empty commits leave the files unchanged, so the two unpushed commits are the sole reason to
  // keep this worktree.
  testing::sh_ok("git commit -q --allow-empty -m one && git commit -q --allow-empty -m two", ahead);
  f.age("helper-ahead");

  // Writing a plain file leaves the aged git files alone, so no second `age` is needed.
  testing::write_file(f.add("helper-untracked", "-b untracked") / "note.txt", "n");
  const stdfs::path secret = f.add("helper-env", "-b env");
  // The expected reason needs git to ignore `.env` here already; otherwise it would count as an
  // untracked change, like `note.txt`.
  testing::write_file(secret / ".env", "TOKEN=mine\n");

  const stdfs::path detached = f.add("helper-detached", "--detach");
  // Going back to `main` puts HEAD on a pushed commit again, so no branch holds "lost" and only
  // the worktree's reflog still does.
  testing::sh_ok("git commit -q --allow-empty -m lost && git checkout -q --detach main", detached);
  f.age("helper-detached");
  // The counterpart of the one above: detached but with no commit of its own, it is offered, so a
  // detached HEAD alone is no reason to stay.
  f.add("helper-detached-clean", "--detach");

  f.add("helper-live", "-b live");
  f.add("helper-recent", "-b recent", true);
  f.add("FOUNDER-build", "-b founder");
  f.add("release-1", "-b release");
  // This worktree belongs to the repository but lies outside the worktree folder, so it must
  // appear in neither list.
  testing::sh_ok("git worktree add -q -b elsewhere ../elsewhere", f.repo);

  SurveyInputs in = f.inputs();
  // A session in a subfolder makes its worktree live. "helper-donex" merely shares its first
  // letters with "helper-done", so comparing bare string prefixes would wrongly keep the latter.
  in.live_folders = {(f.worktrees / "helper-live" / "src").string(), (f.worktrees / "helper-donex").string()};
  LookBudget budget = budget_of(std::chrono::seconds(60));
  const WorktreeSurvey survey = survey_worktrees(in, budget);

  // An assertion that stops the test, since the lines below index both findings.
  ASSERT_EQ(survey.findings.size(), 2U);
  EXPECT_EQ(survey.findings[0].path, done.string()) << "largest first";
  EXPECT_EQ(survey.findings[0].kind, "helper");
  EXPECT_EQ(survey.findings[0].branch, "done");
  EXPECT_GE(survey.findings[0].bytes, 4000U);
  EXPECT_EQ(
      survey.findings[0].why,
      "a stopped helper's worktree: every commit is on origin, nothing uncommitted or untracked, no live session");
  EXPECT_EQ(survey.findings[1].path, (f.worktrees / "helper-detached-clean").string());
  // Notes in git's order of the worktrees, never-touched ones first.
  EXPECT_EQ(survey.kept, (std::vector<std::string>{
                             "FOUNDER-build: on the never-touched list",
                             "helper-ahead: 2 commits are not on origin",
                             "helper-detached: 1 commit made on its detached HEAD is only in its reflog",
                             "helper-env: it holds files git ignores, which may be yours (.env)",
                             "helper-live: a live session works in it",
                             "helper-recent: git was worked in there within the hour",
                             "helper-untracked: 1 uncommitted or untracked change",
                             "release-1: no installed build supersedes it",
                         }));
  EXPECT_EQ(testing::read_file(secret / ".env"), "TOKEN=mine\n") << "a survey removes nothing";

  EXPECT_EQ(findings_at_paths(survey.findings, {done.string() + "//"}).size(), 1U);
  EXPECT_EQ(findings_at_paths(survey.findings, {}).size(), 2U);
  EXPECT_TRUE(findings_at_paths(survey.findings, {(f.worktrees / "HELPER-DONE").string()}).empty())
      << "paths here are case-sensitive";
}

TEST(WorktreeSurvey, AReleaseIsOfferedOnlyWhenAnInstallSupersedesItAndNothingIsOfferedOutOfTime) {
  SurveyFixture f;
  const stdfs::path release = f.add("release-old", "-b release-old");
  const std::string head = testing::sh_ok("git rev-parse HEAD", release).substr(0, 40);
  // `main` moves one commit on while `release-old` stays at `head`, so the two ids name different
  // builds.
  testing::sh_ok("git commit -q --allow-empty -m later && git push -q origin main", f.repo);
  const std::string later = testing::sh_ok("git rev-parse HEAD", f.repo).substr(0, 40);
  testing::sh_ok("git push -q origin release-old", release);
  f.age("release-old");

  SurveyInputs in = f.inputs();
  in.builds = {{f.dir / "install-a", later}};
  LookBudget budget = budget_of(std::chrono::seconds(60));
  WorktreeSurvey survey = survey_worktrees(in, budget);
  ASSERT_EQ(survey.findings.size(), 1U);
  EXPECT_EQ(survey.findings[0].kind, "release");
  EXPECT_EQ(survey.findings[0].why, "a release superseded by the install at " + (f.dir / "install-a").string() +
                                        " (built from " + later.substr(0, 8) +
                                        "): every commit is on origin, nothing uncommitted or untracked, no live "
                                        "session");

  // The install built from `later` stays in the list, so this also shows that a build made from
  // the release's own commit outweighs one that supersedes it.
  in.builds.insert(in.builds.begin(), {f.dir / "install-b", head});
  budget = budget_of(std::chrono::seconds(60));
  survey = survey_worktrees(in, budget);
  EXPECT_TRUE(survey.findings.empty());
  EXPECT_EQ(survey.kept, std::vector<std::string>{"release-old: it is what the install at " +
                                                  (f.dir / "install-b").string() + " was built from"});

  // A span of zero has run out before git can be asked, so the release stays as unread, not for
  // the install reason found just before.
  budget = budget_of(std::chrono::seconds(0));
  survey = survey_worktrees(in, budget);
  EXPECT_TRUE(survey.findings.empty());
  EXPECT_EQ(survey.kept, std::vector<std::string>{
                             "release-old: not read this time: git did not answer before the look's time ran out"});
}

TEST(WorktreeSurvey, NeverTouchedKeepsFounderFoldersAndTheProgramsOwnFolder) {
  // The link names the running test binary, so its folder stands for the program's own wherever
  // the build puts it.
  const stdfs::path own = stdfs::read_symlink("/proc/self/exe").parent_path();
  // The "founder-" component counts in the middle of a path too, but "founderx" lacks the hyphen.
  // The parent of the program's folder is kept because it contains that folder.
  for (const auto& [path, kept] : std::vector<std::pair<stdfs::path, bool>>{{"/w/Founder-x/a", true},
                                                                            {"/w/founderx", false},
                                                                            {own / "sub", true},
                                                                            {own.parent_path(), true},
                                                                            {"/tmp/elsewhere", false}})
    EXPECT_EQ(never_touched(path), kept) << path;
}

}  // namespace
}  // namespace morvik::ide
