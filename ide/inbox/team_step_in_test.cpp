/*
 * Exercises team_step_in against a rig with a real session registry, event log and pending words,
 * and checks the pause lookup for a team. Sessions are registered as plain records, so each test
 * that adds them ends them by hand before it returns. The step-in tests cover which orchestrator
 * is picked, what is delivered, remembered and logged, and which sentence each refusal gives.
 */
#include "ide/inbox/team_step_in.hpp"

#include <gtest/gtest.h>

#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

using test::InboxRig;

// Sessions registered without a program: ended by hand, so the rig has nothing to wait for.
void end_all(InboxRig& rig) {
  for (const Session& s : sessions_snapshot(rig.registry())) mark_session_ended(rig.registry(), s.id, 0);
}

Session orchestrator(std::string id, std::optional<OrchestratorLevel> level, std::string project, bool live) {
  Session s;
  s.id = std::move(id);
  s.role = SessionRole::orchestrator;
  s.level = level;
  s.project = std::move(project);
  // The logged event keeps this label as it is in toLabel, while its summary line shows
  // "Orchestrator: Shop" with a colon.
  s.label = "Orchestrator \u00b7 " + *s.project;
  s.live = live;
  return s;
}

TEST(TeamStepIn, TheWordsReachTheProjectsRunningOrchestratorMarkedRememberedAndLogged) {
  InboxRig rig;
  // The first three sessions each fail one condition: repository level, not live, another project.
  // The match comes last and has no level, so picking it proves both that the others are skipped
  // and that a missing level is accepted.
  for (const Session& s : {orchestrator("s-repo", OrchestratorLevel::repository, "Shop", true),
                           orchestrator("s-old", OrchestratorLevel::project, "Shop", false),
                           orchestrator("s-lab", OrchestratorLevel::project, "Lab", true),
                           orchestrator("s-shop", std::nullopt, "Shop", true)}) {
    ASSERT_TRUE(register_session(rig.registry(), s));
  }
  ASSERT_TRUE(team_step_in(*rig.inbox_reach(), "Shop", "  Ship the sale banner today\n", true));
  const auto kept = pending_session_words(*rig.context, "s-shop");
  ASSERT_EQ(kept.size(), 1u);
  // Delivered words carry the mark; the remembered words and the logged text checked further down
  // do not.
  EXPECT_EQ(kept[0].text, "[stepping into the team room] Ship the sale banner today");
  EXPECT_TRUE(pending_session_words(*rig.context, "s-repo").empty());
  const auto said = person_said(rig.tables().person_said, "s-shop");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].words, "Ship the sale banner today");

  // Serves two checks: typed is false, so the remembered count stays at 1, and the 200 characters
  // are long enough to be cut in the event's summary.
  ASSERT_TRUE(team_step_in(*rig.inbox_reach(), "Shop", std::string(200, 'x'), false));
  EXPECT_EQ(person_said(rig.tables().person_said, "s-shop").size(), 1u) << "words not typed are not remembered";

  const auto messages = rig.events_of_kind("message");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["project"], "Shop");
  EXPECT_EQ(messages[0]["summary"], "the person \u2192 Orchestrator: Shop: Ship the sale banner today");
  EXPECT_EQ(messages[0]["payload"],
            nlohmann::json::parse(R"({"from":"the person","to":"s-shop","toLabel":"Orchestrator · Shop",)"
                                  R"("text":"Ship the sale banner today","delivered":"next-step"})"));
  // The summary holds the first 160 of the 200 characters, with no sign of the cut.
  EXPECT_EQ(messages[1]["summary"], "the person \u2192 Orchestrator: Shop: " + std::string(160, 'x'));
  end_all(rig);
}

TEST(TeamStepIn, RefusesEmptyWordsAndAProjectWithoutARunningOrchestrator) {
  InboxRig rig;
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("s-repo", OrchestratorLevel::repository, "Shop", true)));
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("s-old", OrchestratorLevel::project, "Shop", false)));
  // Blank words are refused before any session is looked at, so this sentence wins although no
  // suitable orchestrator runs either.
  EXPECT_EQ(team_step_in(*rig.inbox_reach(), "Shop", " \n\t", true).error(), "Say something first.");
  EXPECT_EQ(team_step_in(*rig.inbox_reach(), "Shop", "hi", true).error(),
            "Shop's orchestrator is not running: start it in Talk.");
  ASSERT_TRUE(register_session(rig.registry(), orchestrator("s-shop", OrchestratorLevel::project, "Shop", true)));
  EXPECT_EQ(team_step_in(*rig.inbox_reach(), "shop", "hi", true).error(),
            "shop's orchestrator is not running: start it in Talk.")
      << "the name is matched exactly";
  // None of the three refusals may leave a message event behind.
  EXPECT_TRUE(rig.events_of_kind("message").empty());
  end_all(rig);
}

TEST(TeamStepIn, APausedTeamIsToldWithWhenAndByWhom) {
  InboxRig rig;
  EXPECT_FALSE(team_pause_of(*rig.context, "Shop")) << "no conduct store";
  rig.context->conduct = std::make_shared<ConductStore>();
  rig.context->conduct->paused.lock_anyway()->emplace("Shop", Pause{1'700'000'000, "Ana"});
  EXPECT_EQ(team_pause_of(*rig.context, "Shop"), (Pause{1'700'000'000, "Ana"}));
  // Only the exact name "Shop" has an entry, so another project and a different case both read as
  // not paused.
  EXPECT_FALSE(team_pause_of(*rig.context, "Lab"));
  EXPECT_FALSE(team_pause_of(*rig.context, "shop"));
}

}  // namespace
}  // namespace morvik::ide
