// The file-claims check with real git: two agents in worktrees of one repository that change the
// same file give the project's orchestrator one message and the log one event.

#include "ide/board/file_claims.hpp"

#include <gtest/gtest.h>

#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/message_queue.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

// One project, "Shop", with a single real git repository under the desk's folder. Sessions are
// pushed straight into the registry, so the check sees them as agents although no process was
// started for them.
struct ClaimsRig {
  test::InboxRig desk;
  // Declared after `desk` because its initializer reads `desk.dir`, and members are initialized in
  // declaration order.
  std::filesystem::path repo = desk.dir / "shop";

  ClaimsRig() {
    std::filesystem::create_directories(desk.context->data_folder);
    testing::make_repository(repo);
    desk.context->projects = std::make_shared<ProjectsStore>(
        desk.dir / "projects.json", ProjectsStore::Content{std::vector<Project>{Project{
                                        .name = "Shop", .repositories = {{.path = repo.string(), .name = "shop"}}}}});
  }
  // The reach shares the rig's registry and store, so a session added after one check is seen by
  // the next.
  FileClaimsReach reach() {
    return {desk.context->sessions, desk.context->projects, desk.context->data_folder,
            send_to_session(desk.inbox_reach())};
  }
  // Nothing runs behind these sessions: they end with the rig.
  ~ClaimsRig() {
    for (Session& s : *desk.context->sessions->lock_anyway()) s.live = false;
  }
  // Gives the agent a branch and a worktree of its own. The id must be new in the rig, since git
  // refuses a second `work/<id>` branch. The returned session is a copy: changing it does not
  // change the registry.
  Session agent(const std::string& id) {
    const auto folder = desk.dir / ("wt-" + id);
    testing::sh_ok("git worktree add -q -b work/" + id + " '" + folder.string() + "'", repo);
    // `repo_path` stays the common checkout while `cwd` is the worktree, so two agents share a
    // repository but not a folder.
    Session s{.id = id, .repo_path = repo.string(), .repo_name = "shop", .label = "Helper · " + id};
    s.cwd = folder.string();
    s.worktree = true;
    desk.context->sessions->lock_anyway()->push_back(s);
    return s;
  }
  // Separate from the constructor so that a test can also run the check with nobody to tell.
  void orchestrator() {
    Session s{.id = "orch", .role = SessionRole::orchestrator, .project = "Shop", .label = "Orchestrator · Shop"};
    s.level = OrchestratorLevel::project;
    desk.context->sessions->lock_anyway()->push_back(s);
  }
};

TEST(FileClaims, TwoWorktreesEditingOneFileTellTheOrchestratorOnceAndAgainWhenMoreFilesMeet) {
  ClaimsRig rig;
  const Session a = rig.agent("a");
  const Session b = rig.agent("b");
  rig.orchestrator();
  // The contents differ ("a" and "b"): two sessions meet by path, not by equal text.
  for (const Session* s : {&a, &b}) testing::write_file(std::filesystem::path(s->cwd) / "shared.txt", s->id);
  testing::write_file(std::filesystem::path(a.cwd) / "only-a.txt", "a");
  // A file that b committed on its branch counts too; a name with a space comes through whole.
  testing::write_file(std::filesystem::path(b.cwd) / "two words.txt", "b");
  // This commits b's shared.txt as well, so the overlap found below is between an untracked file
  // of a and a committed file of b.
  testing::sh_ok("git add -A && git commit -qm b", b.cwd);

  // Only shared.txt was changed by both; only-a.txt and "two words.txt" have one writer each so
  // far.
  const auto told = file_claims_check(rig.reach());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].files, std::vector<std::string>{"shared.txt"});
  EXPECT_EQ(told[0].a, "a");
  const auto kept = pending_session_words(*rig.desk.context, "orch");
  ASSERT_EQ(kept.size(), 1u) << "an orchestrator keeps it for its next step";
  EXPECT_EQ(kept[0].from, "Morvik (the IDE)");
  EXPECT_EQ(kept[0].text,
            "[automatic, #18] A file conflict in shop: Helper · a (a) and Helper · b (b) both change shared.txt. Two "
            "writers on the same files is what a repository's own orchestrator is for. Either give the files to one "
            "of them (message_agent), or ask the main orchestrator to start shop's own orchestrator "
            "(start_orchestrator(project: \"Shop\", repository: \"shop\")) and hand it the work with file_goal.");
  auto messages = rig.desk.events_of_kind("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(messages[0]["payload"].dump())["delivered"], "next-step");
  EXPECT_EQ(messages[0]["project"], "Shop");
  EXPECT_NE(testing::read_file(rig.desk.context->data_folder / "audit.jsonl")
                .find("conflict told to the project's orchestrator"),
            std::string::npos);

  // The same overlap again: nothing more. One more common file: told again, naming both.
  EXPECT_TRUE(file_claims_check(rig.reach()).empty());
  // The common set grows from one file to two, which makes it a new set and so worth telling
  // again.
  testing::write_file(std::filesystem::path(a.cwd) / "two words.txt", "a too");
  const auto again = file_claims_check(rig.reach());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].files, (std::vector<std::string>{"shared.txt", "two words.txt"}));
  EXPECT_EQ(rig.desk.events_of_kind("message").size(), 2u);
}

// Eleven files, a to k: the first eight are named and 11 - 8 = 3 are counted.
TEST(FileClaims, AMessageNamesEightFilesAndCountsTheRest) {
  FileConflict c{"/r/shop", "a", "b", {}, "A", "B", "Shop"};
  for (char n = 'a'; n <= 'k'; ++n) c.files.push_back(std::string(1, n));
  EXPECT_NE(file_conflict_message(c).find("both change a, b, c, d, e, f, g, h and 3 more. Two writers"),
            std::string::npos);
}

TEST(FileClaims, ChecksAreAMinuteApartFromTheirStarts) {
  ClaimsRig rig;
  const Session a = rig.agent("a");
  const Session b = rig.agent("b");
  const auto t0 = std::chrono::steady_clock::now() + 24h;  // later than any check of the other tests
  for (const Session* s : {&a, &b}) testing::write_file(std::filesystem::path(s->cwd) / "x.txt", s->id);
  file_claims_round(rig.reach(), t0);
  const auto audit = rig.desk.context->data_folder / "audit.jsonl";
  ASSERT_TRUE(std::filesystem::exists(audit)) << "the first round checks at once";
  // No orchestrator was added to this rig, so the conflict ends in the audit log with this reason.
  EXPECT_NE(testing::read_file(audit).find("the project's orchestrator is not running"), std::string::npos);
  // A second common file makes the set new. Without it a check would have nothing to tell, and an
  // unchanged log would not show that the round was skipped.
  testing::write_file(std::filesystem::path(a.cwd) / "y.txt", "a");
  testing::write_file(std::filesystem::path(b.cwd) / "y.txt", "b");
  const auto before = testing::read_file(audit);
  file_claims_round(rig.reach(), t0 + 59s);
  EXPECT_EQ(testing::read_file(audit), before) << "within the minute nothing is checked";
  // Exactly 60 seconds after the first start is already enough.
  file_claims_round(rig.reach(), t0 + 60s);
  EXPECT_NE(testing::read_file(audit), before);
}

}  // namespace
}  // namespace morvik::ide
