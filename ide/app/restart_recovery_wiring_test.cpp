// The tiers' restart recovery as the program wires it: started by the first main orchestrator that
// runs, it reaches the person's inbox, the audit log and the main orchestrator's next step.

#include <gtest/gtest.h>

#include "common/fs/read_file.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/app/main_state_test_support.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/loop/restart_recovery.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/session_hooks.hpp"

namespace morvik::ide {
namespace {

using WiringJson = nlohmann::ordered_json;

TEST(RestartRecoveryWiring, TheFirstMainOrchestratorHearsWhatTheRestartDidAtItsNextStepAndOnlyOnce) {
  test::MainStateRig rig;
  MainState& main = *rig.main;
  const auto data = rig.dir / "data";
  std::filesystem::create_directories(data);
  main.inbox = load_inbox(data / "inbox.jsonl");
  main.projects = std::make_shared<ProjectsStore>(data / "projects.json",
                                                  ProjectsStore::Content(std::vector<Project>{{.name = "Alpha"}}));
  const auto shared = rig.dir / "shared";
  testing::write_file(data / "recovery.json", WiringJson{{"sharedNotes", shared.string()}}.dump());
  const auto note = [](std::string seat, std::string tier, WiringJson children) {
    return WiringJson{{"seat", seat}, {"tier", tier}, {"writtenAt", "2026-12-18"}, {"children", children}}.dump();
  };
  testing::write_file(shared / "notes" / "main.json",
                      note("main", "main",
                           WiringJson::array({WiringJson{{"seat", "project:alpha"}, {"note", "alpha.json"}},
                                              WiringJson{{"seat", "project:gone"}, {"note", "gone.json"}}})));
  testing::write_file(shared / "notes" / "alpha.json", note("project:alpha", "project", WiringJson::array()));

  Session orchestrator{.id = "s-main",
                       .role = SessionRole::orchestrator,
                       .agent = AgentKind::claude,
                       .label = "Main",
                       .live = true,
                       .level = OrchestratorLevel::main};
  rig.context->sessions->lock_anyway()->push_back(orchestrator);
  const auto hooks = make_session_hooks(rig.main);
  hooks->after_resumed(orchestrator);
  hooks->after_resumed(orchestrator);  // a second start in the same process does nothing

  // An orchestrator is not interrupted: the report waits for its next step, in one message.
  ASSERT_TRUE(test::eventually([&] { return !pending_session_words(*rig.context, "s-main").empty(); }));
  ASSERT_TRUE(test::eventually([&] { return inbox_items_sorted(*main.inbox).size() == 1; }));
  const auto kept = pending_session_words(*rig.context, "s-main");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].from, "the IDE's restart");
  EXPECT_EQ(kept[0].text,
            "The restart, from the tiers' handover notes (MV \u00a77n B):\n"
            "- main: running, as session s-main.\n"
            "- project:alpha: not started: There is no tool called start_orchestrator.\n"
            "- project:gone: not resumed. A decision: project:gone's handover note at gone.json could not be used: "
            "there is no note gone.json in " +
                (shared / "notes").string() +
                " Recommended: Start project:gone fresh on its branch's last commit, with the open items main holds "
                "for it, and have it write its note at once.");

  const auto cards = inbox_items_sorted(*main.inbox);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].from_session, "s-main");
  EXPECT_NE(cards[0].question.find("project:gone's handover note at gone.json could not be used"), std::string::npos);

  const auto audit = morvik::fs::read_text_file(data / "audit.jsonl", morvik::fs::k_state_file_limit);
  ASSERT_TRUE(audit);
  EXPECT_NE(audit->find(R"("session":"morvik-restart-recovery")"), std::string::npos);
  EXPECT_NE(audit->find(R"("verdict":"done by the IDE's restart recovery")"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(shared / "notes" / "project-alpha.json"));
  mark_session_ended(*rig.context->sessions, "s-main", 0);  // it has no terminal to end
}

}  // namespace
}  // namespace morvik::ide
