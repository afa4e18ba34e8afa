// build_task through the dispatcher: a scripted helper started for a task of the plan, the task's
// waiting link replaced by the one naming the helper, and the refusals that start nothing.
#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"
#include "ide/plan/plan_tasks.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/terminal/terminal_end.hpp"

namespace morvik::ide {
namespace {

// A rig whose shop repository has a plan and whose PATH leads to scripted agents, so a start
// really runs a program.
struct TaskRig : ToolRig {
  TaskRig() {
    hold_context();
    // Tasks are named by their line, counted from 1: the first names a repository in brackets, the
    // second is done, the third names none and the fourth names one the project lacks.
    testing::write_file(shop_path / "design" / "plan" / "tasks.md",
                        "- [ ] Cart page (shop)\n- [x] Logo\n- [ ] Checkout\n- [ ] Search (nowhere)\n");
  }
  ~TaskRig() {
    // A started helper has a running terminal, which is stopped here while the scripted agents and
    // the context still exist.
    for (const Session& s : sessions_snapshot(*context->sessions))
      (void)stop_session_terminal(*context->terminals, s.id);
  }
  std::string home() const { return shop_path.string(); }
  morvik::testing::FakeAgents agents;
  // Must stay below `agents`, whose path it uses. Members are destroyed in reverse, so PATH is
  // restored before the agents go.
  test::ScopedEnv path{"PATH", agents.path_value()};
};

TEST(BuildTask, RefusalsStartNothing) {
  TaskRig rig;
  struct Case {
    // `refusal` leaves out the "refused: " that the rig puts in front.
    std::string args, refusal;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"line":"1"})", "`line` is required: the task's line in tasks.md, as read_plan lists it."},
           {R"({"line":-1})", "`line` is required: the task's line in tasks.md, as read_plan lists it."},
           {R"({"line":9})", "There is no task on line 9 of the plan; read_plan lists them."},
           {R"({"line":2})", "\u201cLogo\u201d is already done."},
           {R"({"line":3})", "\u201cCheckout\u201d names no repository: give one with `repository`."},
           {R"({"line":4})", "There is no repository called \"nowhere\" in this project. It has: shop."},
           {R"({"line":1,"agent":"copilot"})", "There is no agent called copilot."},
           {R"({"line":1,"agent":"codex","task":"x"})",
            "A task given at the start is Claude Code's own first message; start Codex and then message it."},
       })
    EXPECT_EQ(rig.call(rig.lead, "build_task", c.args), "refused: " + c.refusal) << c.args;
  // A helper is told that the tool does not exist, not that it may not use it.
  EXPECT_EQ(rig.call(rig.helper, "build_task", R"({"line":1})"), "refused: There is no tool called build_task.");
  EXPECT_TRUE(rig.agents.runs().empty());
}

TEST(BuildTask, StartsTheHelperAndTheLinkNamesIt) {
  TaskRig rig;
  // The person sent the task to the orchestrator earlier; another helper builds Checkout.
  ASSERT_TRUE(write_plan_tasks(
      rig.context->data_folder,
      {Link{.project = "Shop", .home = rig.home(), .line = 1, .text = "Cart page", .sent_at = 100},
       Link{.project = "Shop", .home = rig.home(), .line = 3, .text = "Checkout", .session = "h9", .label = "Old"}}));
  // No repository is given, so the "(shop)" in the task decides where the helper works.
  const std::string answer = rig.call(rig.lead, "build_task", R"({"line":1})");
  // " as session " is 12 characters long, so `at` is where the id begins, and the id runs to the
  // next space: from "as session h4 on branch" it takes "h4".
  const auto at = answer.find(" as session ") + 12;
  const Session helper = find_session(*rig.context->sessions, answer.substr(at, answer.find(' ', at) - at)).value();
  EXPECT_EQ(answer, "Started Claude Code \u00b7 shop as session " + helper.id + " on branch " + *helper.branch +
                        " in its own worktree, " + helper.cwd +
                        ", acting as the person's usual sign-in. If it is a new Claude Code folder, the person first "
                        "answers its trust question in the IDE; read_agent shows when it is ready for a task.\nIt "
                        "builds \u201cCart page\u201d (line 1 of the plan). Tell it the task with message_agent once "
                        "it is ready; when its work lands, the IDE ticks the task in the plan.");
  // The agent runs as a process of its own, so the test waits for it instead of expecting it at
  // once.
  EXPECT_TRUE(rig.agents.wait_for_run("claude"));
  // The waiting link was removed and its successor added at the end, so Checkout now comes first.
  // The time 100 carries over, and the link of h9 is unchanged.
  EXPECT_EQ(
      read_plan_tasks(rig.context->data_folder),
      (std::vector<Link>{
          Link{.project = "Shop", .home = rig.home(), .line = 3, .text = "Checkout", .session = "h9", .label = "Old"},
          Link{.project = "Shop",
               .home = rig.home(),
               .line = 1,
               .text = "Cart page",
               .sent_at = 100,
               .session = helper.id,
               .label = helper.label}}));
  // `line` is the line of text shown for the helper here, not a line number.
  EXPECT_EQ(rig.doing_now->lock_anyway()->at(helper.id).line, "Cart page");
  EXPECT_NE(rig.call(rig.helper, "read_plan").find("- line 1: [ ] Cart page (shop) \u2014 being built by Claude Code"),
            std::string::npos);
}

}  // namespace
}  // namespace morvik::ide
