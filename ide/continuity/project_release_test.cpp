/*
 * Checks which sessions are let go for a paused and for an unpaused project. Each rig starts with
 * one helper and one orchestrator held in the same project; the test itself adds the pause where
 * it wants one.
 */
#include "ide/continuity/project_release.hpp"

#include <gtest/gtest.h>

#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_test_support.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

struct PausedRig : test::ContinuityRig {
  PausedRig() {
    context->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{Project{.name = "Shop", .repositories = {Repository{.path = "/w/shop", .name = "web"}}}});
    context->conduct = std::make_shared<ConductStore>();
    // The two sessions belong to Shop by different routes: the helper through its repository path,
    // the orchestrator through the project name.
    Session helper{.id = "h1", .repo_path = "/w/shop", .label = "Helper"};
    Session lead{.id = "o1", .role = SessionRole::orchestrator, .project = "Shop", .label = "Lead"};
    lead.level = OrchestratorLevel::project;
    for (const Session& s : {helper, lead}) {
      context->sessions->lock_anyway()->push_back(s);
      hold_helper(*context, s.id);
    }
    (void)enqueue_session_words(*context, "h1", "the person", "kept");
  }
  // A destructor does this so that both sessions are marked ended even when an ASSERT leaves the
  // test early.
  ~PausedRig() {
    for (const char* id : {"h1", "o1"}) mark_session_ended(*context->sessions, id, 0);
  }
};

// While everyone in the project is paused only its held orchestrator is let go: the helper stays
// held with its words kept. Without the pause the helper goes too, exactly as the continuity's
// release does it.
TEST(ReleaseProjectHeldSessions, APausedTeamLetsOnlyItsOrchestratorGo) {
  PausedRig rig;
  rig.context->conduct->paused.lock_anyway()->emplace("Shop", Pause{1, "Ana"});
  auto lines = release_project_held_sessions(*rig.continuity_reach(), "Shop");
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, (std::vector<std::string>{"Lead: carries on (0 message(s) given)"}));
  EXPECT_TRUE(is_helper_held(*rig.context, "h1"));
  EXPECT_EQ(pending_session_words(*rig.context, "h1").size(), 1u);
  // One record for two held sessions shows that the helper was passed over without a trace in the
  // log.
  EXPECT_EQ(rig.events_of_kind("released").size(), 1u);
  EXPECT_EQ(release_project_held_sessions(*rig.continuity_reach(), "Nowhere").error(),
            "There is no project called \"Nowhere\".");

  // Releasing changes the rig, so each of the two routes gets a fresh one with both sessions still
  // held.
  PausedRig running;
  const auto through_continuity = release_held_sessions(*running.continuity_reach(), "Shop");
  PausedRig again;
  EXPECT_EQ(release_project_held_sessions(*again.continuity_reach(), "Shop"), through_continuity);
  // The lines being equal does not show what became of the helper, so its state is checked as
  // well.
  EXPECT_FALSE(is_helper_held(*again.context, "h1"));
}

}  // namespace
}  // namespace morvik::ide
