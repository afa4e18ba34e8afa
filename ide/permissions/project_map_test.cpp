// The project map: what an agent reads of one project, as the caller may see it.

#include "ide/permissions/project_map.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/board/goals.hpp"
#include "ide/git/git.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_scope.hpp"

namespace morvik::ide {
namespace {

// Two projects over three real git repositories: "Shop" holds api and web, "Desk" holds other. The
// desk member has to stay first, because the three paths are initialised from its folder.
struct MapRig {
  test::InboxRig desk;
  std::string api = (desk.dir / "api").string();
  std::string web = (desk.dir / "web").string();
  std::string other = (desk.dir / "other").string();

  // Uses EXPECT and not ASSERT because a fatal assertion returns a value-less result, which a
  // constructor does not allow. The api repository is added before web, and the tests rely on that
  // order when they index map.repositories.
  MapRig() {
    desk.inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
    desk.context->projects = ProjectsStore::load(desk.dir / "data");
    // The edits below go through the projects context, while shop() reads from the desk's own
    // context. Both must hold the same store, or the added projects would not be found.
    desk.projects_context->store = desk.context->projects;
    desk.projects_context->data_folder = desk.dir / "data";
    ProjectsContext& ctx = *desk.projects_context;
    for (const std::string& folder : {api, web, other}) testing::make_repository(folder);
    EXPECT_TRUE(add_project_to_list(ctx, "Shop"));
    EXPECT_TRUE(add_project_to_list(ctx, "Desk"));
    EXPECT_TRUE(add_repository_to_project(ctx, "Shop", api));
    EXPECT_TRUE(add_repository_to_project(ctx, "Shop", web));
    EXPECT_TRUE(add_repository_to_project(ctx, "Desk", other));
  }
  ~MapRig() { desk.registry().lock_anyway()->clear(); }

  // Hands out a copy of the project. The lookup is dereferenced directly, which depends on the
  // constructor having added "Shop".
  Project shop() { return *find_project(desk.context->projects.get(), "Shop"); }
  // The values are given by position, so they must follow the field order of ProjectMapReach. The
  // lambda keeps a pointer to this rig, so the result must not outlive it.
  ProjectMapReach reach() {
    return {desk.context->data_folder, desk.inbox, &desk.context->models, desk.projects_context->recent_changes,
            [this](const Session& caller, const Session& other) {
              return sessions_share_scope(*desk.context, caller, other);
            }};
  }

  // A card answered `ago` seconds ago with `answer`.
  std::string answered_card(std::string answer, std::uint64_t ago) {
    Stored card;
    // Counting next_number up gives each card an id of its own, so every waiver in a test can
    // point at a different card.
    card.id = "q" + std::to_string(desk.inbox->next_number++);
    card.kind = "question";
    card.question = "May it?";
    card.answer = std::move(answer);
    card.answered_at = now_secs() - ago;
    return push_inbox_card(*desk.inbox, std::move(card))->id;
  }
};

// Makes a session record with the fields the map reads. The agent is claude, so an agent session
// counts as "build" unless a test gives it a choice, a label or another agent.
Session session(std::string id, SessionRole role, std::string repo, bool live = true) {
  Session s;
  s.id = std::move(id);
  s.role = role;
  s.repo_path = repo;
  s.repo_name = std::filesystem::path(repo).filename().string();
  // Moves the path away, so it has to come after the lines that still read repo.
  s.cwd = std::move(repo);
  s.label = "Label " + s.id;
  s.agent = AgentKind::claude;
  s.live = live;
  return s;
}

// One session for each way of being listed, sorted or left out, then the same list seen by two
// callers: the project's orchestrator and a helper of the other project.
TEST(ProjectMap, ListsTheProjectsOwnSessionsAndTheLiveMainOrchestrator) {
  MapRig rig;
  // The web repository sits on a detached head and has a brain.
  ASSERT_TRUE(run_git(rig.web, {"checkout", "-q", "--detach"}));
  std::filesystem::create_directories(std::filesystem::path(rig.web) / ".ai");

  Session orchestrator = session("orch", SessionRole::orchestrator, rig.api);
  orchestrator.project = "Shop";
  orchestrator.level = OrchestratorLevel::project;
  // Ended but started later (100) than the live one (50), so the test shows that being live
  // outweighs the start time.
  Session main_ended = session("main-old", SessionRole::orchestrator, "", false);
  main_ended.level = OrchestratorLevel::main;
  main_ended.started_at = 100;
  Session main_live = session("main", SessionRole::orchestrator, "");
  main_live.level = OrchestratorLevel::main;
  main_live.started_at = 50;
  Session helper = session("helper", SessionRole::agent, rig.api + "/");  // the same folder
  helper.branch = "helper-1";
  // Set by hand because the path ends in a slash: filename() of such a path is empty, and
  // session() would have left the name blank.
  helper.repo_name = "api";
  Session designer = session("designer", SessionRole::agent, rig.web);
  // No choice is stored for this session, so only the label can make it "design".
  designer.label = "Design \u00b7 web";
  Session ended = session("ended", SessionRole::agent, rig.web, false);
  ended.agent = AgentKind::shell;
  Session elsewhere = session("elsewhere", SessionRole::agent, rig.other);
  Session shell = session("shell", SessionRole::terminal, rig.web);
  remember_session_choice(rig.desk.context->models, "helper", SessionChoice{"Ana", "cheaper", HelperKind::build});
  // A choice with neither name nor reason still decides the kind: the session has the agent role
  // but is listed as "reader".
  remember_session_choice(rig.desk.context->models, "reader",
                          SessionChoice{std::nullopt, std::nullopt, HelperKind::reader});
  Session reader = session("reader", SessionRole::agent, rig.api);
  // The ended main orchestrator comes first, so a search that took the first match would fail. The
  // order of the others is the order expected in the map.
  const std::vector<Session> sessions{main_ended, orchestrator, main_live, helper, designer,
                                      ended,      elsewhere,    shell,     reader};

  const ProjectMap map = build_project_map(rig.shop(), sessions, rig.reach(), orchestrator);
  ASSERT_EQ(map.repositories.size(), 2u);
  EXPECT_EQ(map.repositories[0].branch, "main");
  EXPECT_FALSE(map.repositories[0].has_brain);
  EXPECT_EQ(map.repositories[1].branch, std::nullopt);
  EXPECT_TRUE(map.repositories[1].has_brain);

  std::vector<std::string> running;
  for (const MapSession& s : map.sessions) running.push_back(s.id + ":" + s.kind);
  // Both main orchestrators and the helper of the other project are missing from this list, and
  // the ended session is under stopped.
  EXPECT_EQ(running, (std::vector<std::string>{"orch:project orchestrator", "helper:build", "designer:design",
                                               "shell:the person's shell", "reader:reader"}));
  ASSERT_EQ(map.stopped.size(), 1u);
  EXPECT_EQ(map.stopped[0].kind, "shell");
  ASSERT_TRUE(map.main_orchestrator);
  EXPECT_EQ(map.main_orchestrator->id, "main");
  EXPECT_TRUE(map.main_orchestrator->running);

  // Index 1 is the helper. Comparing the whole text fixes key names and order, and shows that
  // worksIn keeps the trailing slash while the repository was still recognised.
  std::string json = json::write_text(map.sessions[1]);
  EXPECT_EQ(json, R"({"id":"helper","label":"Label helper","name":"Ana","kind":"build","modelReason":"cheaper",)"
                  R"("role":"agent","agent":"claude","repository":"api","branch":"helper-1","worksIn":")" +
                      rig.api + R"(/","running":true,"you":false})");
  EXPECT_TRUE(map.sessions[0].you);

  // A helper of the other project sees nothing of this one but the main orchestrator and itself.
  const ProjectMap seen = build_project_map(rig.shop(), sessions, rig.reach(), elsewhere);
  // These sessions do belong to "Shop"; it is the scope rule that hides them from this caller.
  EXPECT_TRUE(seen.sessions.empty());
  EXPECT_TRUE(seen.stopped.empty());
  EXPECT_EQ(seen.main_orchestrator->id, "main");
  EXPECT_FALSE(seen.main_orchestrator->you);
}

// Covers the parts that come from stores and not from the session list, which is why the map is
// built with no sessions at all.
TEST(ProjectMap, ShowsTheLastTenChangesTheWaiversInForceAndTheGoals) {
  MapRig rig;
  // Only the 14th change is approved and names an agent, so the newest entry shows "talk" and the
  // older ones "hand".
  for (int i = 1; i <= 14; ++i)
    rig.desk.projects_context->recent_changes->add(
        ProjectChange{.project = "Shop",
                      .summary = "change " + std::to_string(i),
                      .who = "Ann",
                      .agent = i == 14 ? std::optional<std::string>("Helper") : std::nullopt,
                      .at = static_cast<std::uint64_t>(i),
                      .approved = i == 14});
  // Added last on purpose: if changes were not filtered by project, this one would be the newest
  // entry and would push "change 5" out.
  rig.desk.projects_context->recent_changes->add(ProjectChange{.project = "Desk", .summary = "elsewhere"});

  const auto waiver = [&](std::string id, std::string card, std::string repository) {
    return Waiver{.id = std::move(id),
                  .card = std::move(card),
                  .session = "s1",
                  .label = "Helper",
                  .repository = std::move(repository),
                  .acts = {"push"},
                  .minutes = 30,
                  .reason = "to ship"};
  };
  // Only w-1 should remain. It was answered 1741 seconds ago and has 59 of its 1800 seconds left.
  // w-2 is exactly at its end, w-3 names a card that is not in the inbox, w-4 is for a repository
  // of the other project, and the card of w-5 was answered "No".
  const std::vector<Waiver> waivers{
      waiver("w-1", rig.answered_card("Allow for 30 minutes", 29 * 60 + 1), rig.api),
      waiver("w-2", rig.answered_card("Allow for 30 minutes", 30 * 60), rig.api),
      waiver("w-3", "q-gone", rig.api),
      waiver("w-4", rig.answered_card("Allow for 30 minutes", 60), rig.other),
      waiver("w-5", rig.answered_card("No", 60), rig.web),
  };
  ASSERT_TRUE(write_waivers(rig.desk.context->data_folder, waivers));
  ASSERT_TRUE(save_goals(rig.desk.context->data_folder,
                         {Goal{.id = "g-1", .from = "s0", .project = "Shop", .title = "Ship", .done_when = "Live"}}));

  const ProjectMap map = build_project_map(rig.shop(), {}, rig.reach(), session("s0", SessionRole::agent, rig.api));
  ASSERT_EQ(map.recent_changes.size(), 10u);
  // Of 14 changes the first 4 are dropped, so the list starts at the fifth and ends with the
  // newest.
  EXPECT_EQ(map.recent_changes.front().what, "change 5");
  EXPECT_EQ(json::write_text(map.recent_changes.back()),
            R"({"what":"change 14","by":"Ann","door":"talk","proposed":"Helper","at":14})");
  EXPECT_EQ(map.recent_changes.front().door, "hand");

  ASSERT_EQ(map.waivers.size(), 1u);
  // minutesLeft is 1 because the remaining 59 seconds are rounded up. The seconds that pass while
  // the test runs do not change that, as long as the waiver has not ended.
  EXPECT_EQ(json::write_text(map.waivers[0]), R"({"id":"w-1","session":"s1","label":"Helper","repository":")" +
                                                  rig.api + R"(","acts":["push"],"reason":"to ship","card":")" +
                                                  waivers[0].card + R"(","minutesLeft":1})");
  EXPECT_EQ(json::write_text(map.goals),
            R"([{"id":"g-1","title":"Ship","doneWhen":"Live","from":"s0","repository":null,"deliveredTo":null}])");
  // The caller's own session is not in the list passed in, and no main orchestrator is either, so
  // this part is none.
  EXPECT_EQ(map.main_orchestrator, std::nullopt);
  EXPECT_TRUE(json::write_text(map).starts_with(R"({"project":"Shop","repositories":[)"));
}

}  // namespace
}  // namespace morvik::ide
