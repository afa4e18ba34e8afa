/*
 * Checks which sessions count as a project's and what releasing the held ones does to words,
 * holds, records and the watch's memory. The rig adds two projects and an away store to the shared
 * continuity rig, and sessions are put straight into the registry. One session is a scripted agent
 * on a real terminal, so the typed words can be read back; the others are bare records.
 */
#include "ide/continuity/held_release.hpp"

#include <gtest/gtest.h>

#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_test_support.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

using test::eventually;

// The role is left at its default, which sessions_of_project treats as an agent. `repo` serves as
// both the repository path and the working folder, since matching goes by the former.
Session agent(std::string id, std::string label, std::string repo, bool live = true) {
  return Session{.id = std::move(id), .repo_path = repo, .label = std::move(label), .cwd = repo, .live = live};
}

// An orchestrator gets no repository path, so it can be matched by its project's name alone.
Session lead(std::string id, std::string project) {
  Session s{.id = std::move(id), .role = SessionRole::orchestrator, .project = project, .label = "Lead · " + project};
  s.level = OrchestratorLevel::project;
  s.live = true;
  return s;
}

// The projects need the rig's own temporary folder for Shop's path, so they are made in the
// constructor body, after the base has set `dir`.
struct ReleaseRig : test::ContinuityRig {
  ReleaseRig() {
    context->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{Project{.name = "Shop", .repositories = {Repository{.path = shop(), .name = "web"}}},
                             Project{.name = "Lab", .repositories = {Repository{.path = "/w/lab", .name = "lab"}}}});
    away = std::make_shared<AwayHold>();
  }
  std::string shop() const { return (dir / "shop").string(); }
  // Appends directly to the registry's list, so the order of the calls is the order the results
  // are expected in.
  void add(const Session& s) { context->sessions->lock_anyway()->push_back(s); }
};

TEST(SessionsOfProject, OrchestratorsByProjectNameAgentsByRepositoryFolderOthersNever) {
  ReleaseRig rig;
  Session reader = agent("r", "Reader", rig.shop());
  reader.role = SessionRole::reader;
  // The trailing slash on a1 tests the path key, "shop" in small letters tests that names match
  // exactly, and the reader shares Shop's folder to show that its role alone keeps it out. a3 is
  // not live and still belongs, because liveness is not looked at.
  for (const Session& s : {agent("a1", "one", rig.shop() + "/"), lead("o1", "Shop"), lead("o2", "shop"), reader,
                           agent("a2", "two", "/w/lab"), agent("a3", "three", rig.shop(), false)})
    rig.add(s);
  std::vector<std::string> ids;
  for (const Session& s :
       sessions_of_project(*rig.context->sessions, *find_project(rig.context->projects.get(), "Shop")))
    ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "o1", "a3"}));
}

// Each held session of the project is handed what was kept for it and recorded as released; a
// session that ended keeps its words unsaid and gets the delivery's sentence; sessions of other
// projects and sessions not held are left alone; the watch forgets what it told.
TEST(ReleaseHeldSessions, TheProjectsHeldSessionsCarryOnWithTheirKeptWords) {
  ReleaseRig rig;
  Session typing = agent("a1", "Claude Code · web", rig.shop());
  typing.agent = AgentKind::claude;
  // Two "box" and "read" pairs let the script take two separate messages; the sleep then keeps it
  // running while the checks below are made.
  auto run = rig.run_scripted_claude(typing, "box\nread\nbox\nread\nsleep 30\n");
  rig.add(agent("a2", "Gone · web", rig.shop(), false));
  rig.add(agent("a3", "Free · web", rig.shop()));
  rig.add(lead("o1", "Shop"));
  rig.add(agent("l1", "Lab helper", "/w/lab"));
  // a3 is left out on purpose: it belongs to Shop but is not held, so its word must stay in the
  // queue.
  for (const char* id : {"a1", "a2", "o1", "l1"}) hold_helper(*rig.context, id);
  (void)enqueue_session_words(*rig.context, "a1", "the person", "first");
  (void)enqueue_session_words(*rig.context, "a1", "Lead · Shop", "second");
  (void)enqueue_session_words(*rig.context, "a2", "the person", "lost");
  (void)enqueue_session_words(*rig.context, "a3", "the person", "not held");
  // Something the watch has already told, so that the empty table checked later proves it was
  // cleared.
  rig.away->agent_steps.lock_anyway()->emplace("a1", AgentStep{.state = "waiting"});

  auto lines = release_held_sessions(*rig.continuity_reach(), "Shop");
  ASSERT_TRUE(lines) << lines.error();
  // Lines come in registry order. a2 is no longer live and yields the delivery's refusal, while o1
  // is released although nothing was kept for it; a3 is not held and has no line.
  EXPECT_EQ(*lines, (std::vector<std::string>{
                        "Claude Code · web: carries on (2 message(s) given)",
                        "Gone · web has ended, so the 1 message(s) kept for it could not be given to it",
                        "Lead · Shop: carries on (0 message(s) given)",
                    }));
  // The typing happens on another thread after the release has returned, so the inputs have to be
  // waited for.
  EXPECT_TRUE(eventually([&] { return run.inputs().size() == 2; }));
  // The kept words arrive as two messages in the order they were queued, each naming its sender.
  EXPECT_EQ(run.inputs(), (std::vector<std::string>{"[from the person] first", "[from Lead: Shop] second"}));

  // a2 is no longer held either, although its words could not be given.
  for (const char* id : {"a1", "a2", "o1"}) EXPECT_FALSE(is_helper_held(*rig.context, id)) << id;
  EXPECT_TRUE(is_helper_held(*rig.context, "l1"));
  EXPECT_EQ(pending_session_words(*rig.context, "a3").size(), 1u);
  EXPECT_TRUE(rig.away->agent_steps.lock_anyway()->empty());

  const auto released = rig.events_of_kind("released");
  // Three sessions were handled but two records are expected, because the refusal for a2 records
  // nothing.
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[0]["summary"], "Claude Code · web carries on; 2 message(s) kept for it were given to it.");
  EXPECT_EQ(released[0]["session"], "a1");
  EXPECT_EQ(released[0]["repository"], rig.shop());
  EXPECT_EQ(released[0]["payload"], nlohmann::json::parse(R"({"state":"released","queued":2})"));
  EXPECT_EQ(released[1]["session"], "o1");
  EXPECT_EQ(released[1]["project"], "Shop");

  EXPECT_EQ(release_held_sessions(*rig.continuity_reach(), "shop").error(), "There is no project called \"shop\".");
  mark_session_ended(*rig.context->sessions, "a3", 0);
  mark_session_ended(*rig.context->sessions, "o1", 0);
  mark_session_ended(*rig.context->sessions, "l1", 0);
}

}  // namespace
}  // namespace morvik::ide
