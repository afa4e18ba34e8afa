// Who reports to whom, and the team the view answers from the registry, the projects, the inbox, the
// event log, the paused teams and the board.
#include "ide/board/team_view.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/board/board_commands.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The id is copied, not moved, because the label is made from it further down. Designated
// initializers must follow the order in which Session declares its members.
Session orchestrator(std::string id, std::optional<OrchestratorLevel> level, std::optional<std::string> project = {},
                     std::string repo = "/src/shop", bool live = true) {
  return {.id = id,
          .role = SessionRole::orchestrator,
          .project = std::move(project),
          .repo_path = std::move(repo),
          .label = "Orchestrator " + id,
          .live = live,
          .level = level};
}
// No project is set on a helper, so any project shown for it must come from the project list
// through its path.
Session helper(std::string id, std::string repo, std::optional<std::string> opened_by = {}, bool live = true) {
  return {.id = id,
          .role = SessionRole::agent,
          .repo_path = std::move(repo),
          .label = "Helper " + id,
          .live = live,
          .opened_by = std::move(opened_by)};
}

// Shop holds two repositories, so one can have a repository orchestrator while the other is left
// to the project's own.
const std::vector<Project> k_projects = {
    Project{.name = "Shop",
            .repositories = {{.path = "/src/shop", .name = "shop"}, {.path = "/src/api", .name = "api"}}},
    Project{.name = "Blog", .repositories = {{.path = "/src/blog", .name = "blog"}}},
};

TEST(TeamView, WhoReportsToWhom) {
  const Session main = orchestrator("m", OrchestratorLevel::main);
  const Session main2 = orchestrator("m2", OrchestratorLevel::main);
  const Session project = orchestrator("p", OrchestratorLevel::project, "Shop");
  const Session levelless = orchestrator("n", std::nullopt, "Blog");
  // This one names no project and its path ends in a slash, so the answer "p" needs both the path
  // key and the project list: /src/api/ leads to Shop, and Shop to p.
  const Session repo = orchestrator("r", OrchestratorLevel::repository, std::nullopt, "/src/api/");
  const Session stray = orchestrator("x", OrchestratorLevel::repository, std::nullopt, "/elsewhere");
  // This one stands before the live orchestrator of Shop in its case, so a search that ignored
  // live would answer "g".
  const Session gone = orchestrator("g", OrchestratorLevel::project, "Shop", "/src/shop", false);
  struct Case {
    const char* what;
    std::vector<Session> sessions;
    Session asked;
    std::optional<std::string> answer;
  };
  // Each case holds its own session list, and the order inside it matters wherever two sessions
  // could answer. A failed expectation prints the case's words and the loop goes on, so one run
  // shows every failing case.
  for (const Case& c : std::vector<Case>{
           {"main reports to no one", {main, project}, main, std::nullopt},
           {"project to the first live main", {main, main2, project}, project, "m"},
           {"no level counts as project", {main2, levelless}, levelless, "m2"},
           {"repository to its project's orchestrator", {main, project, repo}, repo, "p"},
           {"repository of no project", {main, project, stray}, stray, std::nullopt},
           {"helper opened by the project orchestrator",
            {project, helper("h", "/src/shop", "p")},
            helper("h", "/src/shop", "p"),
            "p"},
           {"once a repository orchestrator is live it takes the helper",
            {project, repo, helper("h", "/src/api", "p")},
            helper("h", "/src/api", "p"),
            "r"},
           {"paths differing in trailing slashes are one repository",
            {repo, helper("h", "/src/api//")},
            helper("h", "/src/api//"),
            "r"},
           {"paths are case-sensitive", {repo, helper("h", "/src/API")}, helper("h", "/src/API"), std::nullopt},
           {"opener stopped: the project's live orchestrator",
            {gone, project, helper("h", "/src/shop", "g")},
            helper("h", "/src/shop", "g"),
            "p"},
           {"no one to report to", {main, helper("h", "/tmp/x")}, helper("h", "/tmp/x"), std::nullopt},
           {"a terminal reports to no one",
            {project, Session{.id = "t", .role = SessionRole::terminal, .repo_path = "/src/shop"}},
            Session{.id = "t", .role = SessionRole::terminal, .repo_path = "/src/shop"},
            std::nullopt},
       })
    EXPECT_EQ(reports_to(c.asked, c.sessions, k_projects), c.answer) << c.what;
}

TEST(TeamView, TheCurrentItemIsTheLatestChangedOutsideDone) {
  const auto item = [](std::string id, std::string owner, std::uint64_t changed, std::uint64_t created,
                       ItemGroup group = ItemGroup::working) {
    BoardItem i;
    i.id = std::move(id);
    i.owner = Owner{.session = std::move(owner)};
    i.changed_at = changed;
    i.created_at = created;
    i.group = group;
    return i;
  };
  // For h, w2 changed last but is done, and w5 belongs to o. The other three all changed at 5; w1
  // was made at 1 and loses to w3 and w4, made at 2. Those two are equal on both keys, so the
  // later place in the list decides for w4.
  const std::vector<BoardItem> items = {item("w1", "h", 5, 1), item("w2", "h", 9, 1, ItemGroup::done),
                                        item("w3", "h", 5, 2), item("w4", "h", 5, 2), item("w5", "o", 99, 9)};
  EXPECT_EQ(current_work_item("h", items)->id, "w4");
  EXPECT_FALSE(current_work_item("nobody", items));
}

// The stores are filled in the constructor body, when dir and reach both exist. The session
// registry is not set here: tests use the one BoardReach comes with.
struct TeamRig {
  TeamRig() {
    reach->projects = std::make_shared<ProjectsStore>(dir / "data" / "projects.json", k_projects);
    reach->board = load_board(dir / "data" / "board.jsonl");
    reach->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
    reach->inbox = std::make_shared<InboxStore>();
    reach->conduct = std::make_shared<ConductStore>();
  }
  // A failed ASSERT in a helper leaves only the helper, so the test itself goes on after a refused
  // session.
  void add(const Session& s) { ASSERT_TRUE(register_session(*reach->sessions, s)); }
  // An error comes back as plain text in place of the JSON, so a failed comparison shows the
  // reason.
  std::string team(std::string_view session) {
    auto answer = team_of(*reach, session);
    return answer ? json::write_text(*answer) : answer.error();
  }
  testing::TempDir dir;
  std::shared_ptr<BoardReach> reach = std::make_shared<BoardReach>();
};

TEST(TeamView, TheTeamOfEachSeatWithStatusesFromInboxEventsPausesAndBoard) {
  TeamRig rig;
  rig.add(orchestrator("m", OrchestratorLevel::main));
  rig.add(orchestrator("p", OrchestratorLevel::project, "Shop"));
  // From here r is the live repository orchestrator of /src/api, which draws h1, h2 and h3 to it
  // though none of them names an opener.
  rig.add(orchestrator("r", OrchestratorLevel::repository, "Shop", "/src/api"));
  rig.add(helper("h1", "/src/api"));
  rig.add(helper("h2", "/src/api", {}, false));  // ended, owns work: listed
  rig.add(helper("h3", "/src/api", {}, false));  // ended, owns nothing open: left out
  // No repository orchestrator works on /src/shop, so h4 and h5 stay with p, which opened them.
  rig.add(helper("h4", "/src/shop", "p"));
  rig.add(helper("h5", "/src/shop", "p", false));
  rig.add(Session{.id = "t", .role = SessionRole::terminal, .repo_path = "/src/api", .label = "Shell"});

  // Items are made in this order, so h1 gets w1 and h2 gets w2, the ids expected below. Each has
  // to be assigned after it is added, because a session's current item is found by its owner. h3
  // and h4 are left without one on purpose.
  for (const char* owner : {"h1", "h2", "h5"}) {
    SeatWork work{.seat = Seat{}, .title = std::string("for ") + owner, .work = IdeReleaseWork{}};
    auto added = add_work_for_seat(*rig.reach, work);
    ASSERT_TRUE(added) << added.error();
    ASSERT_TRUE(assign_board_item(*rig.reach->board, added->id, Owner{.session = owner}));
  }
  // The blocked status stays hidden while Shop is paused and is checked only once the pause is
  // cleared.
  ASSERT_TRUE(move_board_item(*rig.reach->board, "w1", ItemStatus::blocked, std::nullopt));
  // These three steps give each session one reason for its status: h2 has landed, h5 has an
  // unanswered card, and the pause on Shop covers its live sessions.
  rig.reach->events->record(event_with_session(new_event("landed", "landed"), "h2", "Helper h2"));
  (*rig.reach->inbox->cards.lock())->push_back(Stored{.from_session = "h5"});
  (*rig.reach->conduct->paused.lock())->emplace("Shop", Pause{});

  // Only p is listed: r reports to p, not straight to m. The repository is null although p has a
  // repo_path, because a project seat shows none.
  EXPECT_EQ(rig.team("m"),
            R"([{"session":"p","label":"Orchestrator p","role":"orchestrator","level":"project","reportsTo":"m",)"
            R"("project":"Shop","repository":null,"status":"Paused","live":true,"current":null,"agents":null}])");
  // h2 is in a paused project too, but a pause counts only for live sessions, so its landed event
  // decides. h3 is missing because it has ended and owns nothing.
  EXPECT_EQ(rig.team("r"),
            R"([{"session":"h1","label":"Helper h1","role":"agent","level":null,"reportsTo":"r","project":"Shop",)"
            R"("repository":"/src/api","status":"Paused","live":true,"current":{"id":"w1","title":"for h1"},)"
            R"("agents":null},)"
            R"({"session":"h2","label":"Helper h2","role":"agent","level":null,"reportsTo":"r","project":"Shop",)"
            R"("repository":"/src/api","status":"Landed","live":false,"current":{"id":"w2","title":"for h2"},)"
            R"("agents":null}])");
  const std::string project_team = rig.team("p");
  EXPECT_NE(project_team.find(R"("session":"r",)"), std::string::npos) << project_team;
  // Of the three helpers in /src/api only h1 is live, hence 1.
  EXPECT_NE(project_team.find(R"("agents":1)"), std::string::npos) << project_team;
  EXPECT_NE(project_team.find(R"("session":"h4",)"), std::string::npos) << project_team;
  // h5 has ended and has no landed event, so without its card it would be Stopped.
  EXPECT_NE(project_team.find(R"("session":"h5","label":"Helper h5","role":"agent","level":null,"reportsTo":"p",)"
                              R"("project":"Shop","repository":"/src/shop","status":"Needs you","live":false)"),
            std::string::npos)
      << project_team;
  EXPECT_EQ(rig.team("nobody"), "[]");

  // Without the pause, a live helper shows its item's status, and one without an item is Quiet.
  rig.reach->conduct->paused.lock().value()->clear();
  // h1 now shows the status of w1.
  EXPECT_NE(rig.team("r").find(R"("status":"Blocked")"), std::string::npos);
  EXPECT_NE(rig.team("p").find(R"("session":"h4","label":"Helper h4","role":"agent","level":null,"reportsTo":"p",)"
                               R"("project":"Shop","repository":"/src/shop","status":"Quiet")"),
            std::string::npos);
}

}  // namespace
}  // namespace morvik::ide
