/*
 * Checks the registry's free functions against real registries, and the event builder against a
 * small table of cases. The session helper gives every record the same repository path and a label
 * made from its id, so a case spells out just the id, role, folder, worktree flag and liveness
 * that matter to it.
 */
#include "ide/sessions/session_registry.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

Session session(std::string id, SessionRole role, std::string cwd, bool worktree = false, bool live = true) {
  Session s;
  s.id = std::move(id);
  s.role = role;
  s.label = "Codex \u00b7 " + s.id;
  s.repo_path = "/work/shop";
  s.cwd = std::move(cwd);
  s.worktree = worktree;
  s.live = live;
  return s;
}

TEST(SessionRegistry, OnlyALiveAgentInTheCheckoutItselfHoldsIt) {
  SessionRegistry registry;
  // Each of the five records misses exactly one condition: not live, in its own worktree, a
  // reader, an orchestrator, or in another folder. "/work/shop-2" also shows that a shared prefix
  // is not a match.
  for (Session s : {session("ended", SessionRole::agent, "/work/shop", false, false),
                    session("own-worktree", SessionRole::agent, "/work/shop", true),
                    session("reader", SessionRole::reader, "/work/shop"),
                    session("orchestrator", SessionRole::orchestrator, "/work/shop"),
                    session("elsewhere", SessionRole::agent, "/work/shop-2")}) {
    ASSERT_TRUE(register_session(registry, s));
  }
  EXPECT_FALSE(find_session_in_folder(registry, "/work/shop"));
  // The trailing slash here and the doubled one in the look-up show that folders are compared by
  // path key and not as text. With two matches, the earlier record wins.
  ASSERT_TRUE(register_session(registry, session("writer", SessionRole::agent, "/work/shop/")));
  ASSERT_TRUE(register_session(registry, session("second", SessionRole::agent, "/work/shop")));
  EXPECT_EQ(find_session_in_folder(registry, "/work//shop")->id, "writer");

  remove_session(registry, "writer");
  EXPECT_EQ(find_session_in_folder(registry, "/work/shop")->id, "second");
  // Five records that never matched, plus two writers, less the one removed.
  EXPECT_EQ(sessions_snapshot(registry).size(), 6u);
}

TEST(SessionRegistry, APoisonedListRefusesNewSessionsAndReadsAsEmpty) {
  SessionRegistry registry;
  ASSERT_TRUE(register_session(registry, session("s1", SessionRole::agent, "/work/shop")));
  try {
    // The guard must still be alive at the throw: its destruction during unwinding is what poisons
    // the list.
    auto guard = registry.lock();
    throw std::runtime_error("a holder panicked");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(register_session(registry, session("s2", SessionRole::agent, "/work/shop")).error(),
            "the session list is unavailable");
  EXPECT_TRUE(sessions_snapshot(registry).empty());
  EXPECT_FALSE(find_session(registry, "s1"));
}

TEST(SessionEvent, NamesTheProjectOfAnOrchestratorAndTheRepositoryOfEveryoneElse) {
  struct Case {
    SessionRole role;
    std::optional<std::string> project;
    bool by_project;
  };
  for (const Case& c : std::initializer_list<Case>{{SessionRole::orchestrator, "Atlas", true},
                                                   {SessionRole::orchestrator, std::nullopt, false},
                                                   {SessionRole::agent, "Atlas", false}}) {
    Session s = session("s1", c.role, "/work/shop");
    s.project = c.project;
    // The level is the same in all three cases, so the choice between project and repository rests
    // on the role and the project alone.
    s.level = OrchestratorLevel::repository;
    const Event e = session_event(s, "session-started", "Codex \u00b7 s1 started.");
    EXPECT_EQ(e.kind, "session-started");
    EXPECT_EQ(e.session, "s1");
    EXPECT_EQ(e.label, "Codex \u00b7 s1");
    // The agent has a project too, yet its event must leave it out and name the repository.
    EXPECT_EQ(e.project, c.by_project ? c.project : std::nullopt);
    EXPECT_EQ(e.repository, c.by_project ? std::nullopt : std::optional<std::string>("/work/shop"));
  }
}

}  // namespace
}  // namespace morvik::ide
