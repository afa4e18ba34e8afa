#include "ide/inbox/team_step_in.hpp"

#include <gtest/gtest.h>

#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state_test_support.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

using test::MainStateRig;

// Sessions registered without a program: ended by hand, so the rig has nothing to wait for.
void end_all(MainStateRig& rig) {
  for (const Session& s : sessions_snapshot(rig.registry())) mark_session_ended(rig.registry(), s.id, 0);
}

Session orchestrator(std::string id, std::optional<OrchestratorLevel> level, std::string project, bool live) {
  Session s;
  s.id = std::move(id);
  s.role = SessionRole::orchestrator;
  s.level = level;
  s.project = std::move(project);
  s.label = "Orchestrator \u00b7 " + *s.project;
  s.live = live;
  return s;
}

TEST(TeamStepIn, TheWordsReachTheProjectsRunningOrchestratorMarkedRememberedAndLogged) {
  MainStateRig rig;
  for (const Session& s : {orchestrator("s-repo", OrchestratorLevel::repository, "Shop", true),
                           orchestrator("s-old", OrchestratorLevel::project, "Shop", false),
                           orchestrator("s-lab", OrchestratorLevel::project, "Lab", true),
                           orchestrator("s-shop", std::nullopt, "Shop", true)}) {
    ASSERT_TRUE(register_session(rig.registry(), s));
  }
  ASSERT_TRUE(team_step_in(*make_inbox_reach(rig.main), "Shop", "  Ship the sale banner today\n", true));
  const auto kept = pending_session_words(*rig.main->sessions_context, "s-shop");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "[stepping into the team room] Ship the sale banner today");
  EXPECT_TRUE(pending_session_words(*rig.main->sessions_context, "s-repo").empty());
  const auto said = person_said(rig.tables().person_said, "s-shop");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].words, "Ship the sale banner today");

  ASSERT_TRUE(team_step_in(*make_inbox_reach(rig.main), "Shop", std::string(200, 'x'), false));
  EXPECT_EQ(person_said(rig.tables().person_said, "s-shop").size(), 1u) << "words not typed are not remembered";

  const auto messages = rig.events_of_kind("message");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["project"], "Shop");
  EXPECT_EQ(messages[0]["summary"], "the person \u2192 Orchestrator: Shop: Ship the sale banner today");
  EXPECT_EQ(messages[0]["payload"],
            nlohmann::json::parse(R"({"from":"the person","to":"s-shop","toLabel":"Orchestrator · Shop",)"
                                  R"("text":"Ship the sale banner today","delivered":"next-step"})"));
  EXPECT_EQ(messages[1]["summary"], "the person \u2192 Orchestrator: Shop: " + std::string(160, 'x'));
  end_all(rig);
}

TEST(TeamStepIn, RefusesEmptyWordsAndAProjectWithoutARunningOrchestrator) {
  MainStateRig rig;
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("s-repo", OrchestratorLevel::repository, "Shop", true)));
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("s-old", OrchestratorLevel::project, "Shop", false)));
  EXPECT_EQ(team_step_in(*make_inbox_reach(rig.main), "Shop", " \n\t", true).error(), "Say something first.");
  EXPECT_EQ(team_step_in(*make_inbox_reach(rig.main), "Shop", "hi", true).error(),
            "Shop's orchestrator is not running: start it in Talk.");
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("s-shop", OrchestratorLevel::project, "Shop", true)));
  EXPECT_EQ(team_step_in(*make_inbox_reach(rig.main), "shop", "hi", true).error(),
            "shop's orchestrator is not running: start it in Talk.")
      << "the name is matched exactly";
  EXPECT_TRUE(rig.events_of_kind("message").empty());
  end_all(rig);
}

TEST(TeamStepIn, APausedTeamIsToldWithWhenAndByWhom) {
  MainStateRig rig;
  EXPECT_FALSE(team_pause_of(*rig.main->sessions_context, "Shop")) << "no conduct store";
  rig.main->conduct = std::make_shared<ConductStore>();
  rig.main->conduct->paused.lock_anyway()->emplace("Shop", Pause{1'700'000'000, "Ana"});
  EXPECT_EQ(team_pause_of(*rig.main->sessions_context, "Shop"), (Pause{1'700'000'000, "Ana"}));
  EXPECT_FALSE(team_pause_of(*rig.main->sessions_context, "Lab"));
  EXPECT_FALSE(team_pause_of(*rig.main->sessions_context, "shop"));
}

}  // namespace
}  // namespace morvik::ide
