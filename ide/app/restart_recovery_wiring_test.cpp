// The tiers' restart recovery as the program wires it: started by the first main orchestrator that
// runs, it reaches the person's inbox, the audit log and the main orchestrator's next step.

#include <gtest/gtest.h>

#include "common/fs/read_file.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/app/main_state_test_support.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/held_messages.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/loop/restart_recovery.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/session_hooks.hpp"
#include "ide/terminal/terminal_test_support.hpp"

namespace morvik::ide {
namespace {

using WiringJson = nlohmann::ordered_json;

// A data folder whose tiers' notes name one project the person has and one they do not; the
// notes folder.
std::filesystem::path write_recovery_notes(test::MainStateRig& rig) {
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
  return shared / "notes";
}

// What the main orchestrator is told at its next step.
std::string expected_report(const std::filesystem::path& notes) {
  return "The restart, from the tiers' handover notes (MV \u00a77n B):\n"
         "- main: running, as session s-main.\n"
         "- project:alpha: not started: There is no tool called start_orchestrator.\n"
         "- project:gone: not resumed. A decision: project:gone's handover note at gone.json could not be used: "
         "there is no note gone.json in " +
         notes.string() +
         " Recommended: Start project:gone fresh on its branch's last commit, with the open items main holds "
         "for it, and have it write its note at once.";
}

const Session k_main_orchestrator{.id = "s-main",
                                  .role = SessionRole::orchestrator,
                                  .agent = AgentKind::claude,
                                  .label = "Main",
                                  .live = true,
                                  .level = OrchestratorLevel::main};

TEST(RestartRecoveryWiring, TheFirstMainOrchestratorHearsWhatTheRestartDidAtItsNextStepAndOnlyOnce) {
  test::MainStateRig rig;
  MainState& main = *rig.main;
  const auto data = rig.dir / "data";
  const auto notes = write_recovery_notes(rig);
  const Session orchestrator = k_main_orchestrator;
  // Its terminal is a scripted agent that asks for bracketed pastes as Claude Code does.
  auto run = rig.run_scripted_claude(orchestrator, "say \\033[?2004h\nbox\nkeys 20\n");
  ASSERT_TRUE(test::wait_for_raw_keys(rig.terminals(), "s-main"));
  // The test stands for a fresh process: an earlier test in this one may have used up its own.
  RecoveryOnce process;
  const auto hooks = make_session_hooks(rig.main, process);
  hooks->after_resumed(orchestrator);
  hooks->after_resumed(orchestrator);  // a second start in the same process does nothing

  // An orchestrator is not interrupted: the report waits for its next step, in one message.
  ASSERT_TRUE(test::eventually([&] { return !pending_session_words(*rig.context, "s-main").empty(); }));
  ASSERT_TRUE(test::eventually([&] { return inbox_items_sorted(*main.inbox).size() == 1; }));
  const auto kept = pending_session_words(*rig.context, "s-main");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].from, "the IDE's restart");
  EXPECT_EQ(kept[0].text, expected_report(notes));

  const auto cards = inbox_items_sorted(*main.inbox);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].from_session, "s-main");
  EXPECT_NE(cards[0].question.find("project:gone's handover note at gone.json could not be used"), std::string::npos);

  const auto audit = morvik::fs::read_text_file(data / "audit.jsonl", morvik::fs::k_state_file_limit);
  ASSERT_TRUE(audit);
  EXPECT_NE(audit->find(R"("session":"morvik-restart-recovery")"), std::string::npos);
  EXPECT_NE(audit->find(R"("verdict":"done by the IDE's restart recovery")"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(notes / "project-alpha.json"));

  // Once it sits between its steps, the report is typed in whole, line breaks and all, once.
  const std::string typed = "\x1b[200~[from the IDE's restart] " + expected_report(notes) + "\x1b[201~";
  EXPECT_TRUE(test::eventually([&] {
    held_message_round(*make_continuity_reach(rig.main));
    return run.keys().find(typed) != std::string::npos;
  })) << run.keys();
  EXPECT_EQ(run.keys().find(typed), run.keys().rfind(typed)) << "typed more than once";
  EXPECT_TRUE(pending_session_words(*rig.context, "s-main").empty());
}

}  // namespace
}  // namespace morvik::ide
