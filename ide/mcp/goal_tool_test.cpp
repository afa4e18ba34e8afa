// file_goal through the dispatcher, over a real goals file.
#include <gtest/gtest.h>

#include "ide/board/goals.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Walks the refusals in the order the code reaches them, from missing arguments through the
// caller's level to a target that is not running.
TEST(FileGoal, WhatIsRefusedBeforeAnythingIsFiled) {
  ToolRig rig;
  // Both seats are copies of the project orchestrator with one field changed, so each case differs
  // from a working caller in that field alone.
  Session repo_seat = rig.lead;
  repo_seat.level = OrchestratorLevel::repository;
  Session no_project = rig.lead;
  no_project.project.reset();
  struct Case {
    const Session* caller;
    const char* args;
    const char* refusal;
  };
  // The caller without a project does name a repository, which shows that the project test comes
  // first. The last row is turned away by the dispatcher, as a helper has no such tool.
  for (const Case& c : std::initializer_list<Case>{
           {&rig.main_seat, R"({"done_when":"d"})", "`title` is required: the work, in one line."},
           {&rig.main_seat, R"({"title":"t"})",
            "`done_when` is required: what done looks like, so the target knows when to tell you."},
           {&rig.main_seat, R"({"title":"t","done_when":"d"})",
            "`project` is required: the project whose orchestrator takes this goal."},
           {&rig.main_seat, R"({"title":"t","done_when":"d","project":"Nope"})",
            "There is no project called \"Nope\"."},
           {&repo_seat, R"({"title":"t","done_when":"d"})",
            "A repository's orchestrator files no goals below itself; it runs its own helpers. Work for another "
            "repository goes to Shop's orchestrator with message_agent."},
           {&no_project, R"({"title":"t","done_when":"d","repository":"shop"})",
            "This orchestrator speaks for no project."},
           {&rig.lead, R"({"title":"t","done_when":"d"})",
            "`repository` is required: the repository whose own orchestrator takes this goal."},
           {&rig.lead, R"({"title":"t","done_when":"d","repository":"shop"})",
            "No orchestrator of its own is running in that repository, so nothing is filed: the work is yours to run "
            "there (open_session). A repository's own orchestrator is started when helpers' work there conflicts "
            "(#18), by the main orchestrator."},
           {&rig.helper, R"({"title":"t","done_when":"d"})", "There is no tool called file_goal."},
       })
    EXPECT_EQ(rig.call(*c.caller, "file_goal", c.args), std::string("refused: ") + c.refusal) << c.args;
  // One check after the loop covers every case, since they share one rig and one goals file.
  EXPECT_TRUE(read_goals(rig.context->data_folder).empty());
}

// Both calls use the same rig, so the second goal's id also shows that the first was saved.
TEST(FileGoal, TheMainOrchestratorFilesForAProjectsOrchestrator) {
  ToolRig rig;
  const std::string filed =
      rig.call(rig.main_seat, "file_goal", R"({"title":" Ship the cart ","done_when":"it sells","project":"SHOP"})");
  // The argument says "SHOP" while the answer and the stored project say "Shop", which pins the
  // case-blind match and the listed spelling.
  EXPECT_EQ(filed, "Filed g-1 and delivered it to Shop's orchestrator (p1), at its next step.");
  const auto goals = read_goals(rig.context->data_folder);
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].project, "Shop");
  // The spaces around the title were removed while the arguments were read.
  EXPECT_EQ(goals[0].title, "Ship the cart");
  EXPECT_EQ(goals[0].from_signed, "Main orchestrator (m1)");
  // Shows that the goal is saved after delivery has marked it, not before.
  EXPECT_EQ(goals[0].delivered_to, "p1");

  // Blog's orchestrator is not running and cannot be started here: the goal is kept for it.
  const std::string kept = rig.call(rig.main_seat, "file_goal", R"({"title":"t","done_when":"d","project":"blog"})");
  // Only the two ends are compared, because the text in brackets is whatever error the failed
  // start gave.
  EXPECT_TRUE(kept.starts_with("Filed g-2 and kept: Blog's orchestrator is not running and could not be started now ("))
      << kept;
  EXPECT_TRUE(kept.ends_with("). It is delivered as soon as it is running.")) << kept;
  EXPECT_EQ(read_goals(rig.context->data_folder).size(), 2u);
  EXPECT_FALSE(read_goals(rig.context->data_folder)[1].delivered_to);
}

}  // namespace
}  // namespace morvik::ide
