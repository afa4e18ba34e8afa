// The tools the orchestrator loop answers, with a small loop of the test's own attached to the
// process's loop slot.
#include <gtest/gtest.h>

#include "ide/loop/scripted_loop_test.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

using loop_host::CallTool;
using loop_host::HostCall;

constexpr std::string_view k_report_done = R"({"state":"done","task":{"known":{"title":"Fix the login"}},
  "branch":{"known":"fix-login"},"commit":{"known":"4f1c2d9"},"pushed":{"known":false},
  "tests":{"ran":{"passed":12,"failed":0,"skipped":0,"command":"npm test"}},"line":"Login fixed."})";

// std::get throws if the payload holds another kind. The result points into `call`, which must
// outlive it.
const CallTool& call_tool_of(const HostCall& call) { return std::get<CallTool>(call.payload); }

// False both when the session has no entry and when its entry isn't marked done.
bool reported_done(ToolRig& rig, std::string_view id) {
  auto entries = rig.doing_now->lock();
  const auto found = (*entries)->find(id);
  return found != (*entries)->end() && found->second.reported_done;
}

TEST(LoopTools, AHelpersReportGoesToTheLoopAndItsOutcomeIsNotedUnlessRefused) {
  ToolRig rig;
  std::optional<LoopReply> next;
  // The lambda holds `next` by reference, so each assignment below sets the reply to the following
  // call.
  ScriptedLoop loop([&](const HostCall&) { return next; });
  // The tool looks up the process's loop on each call, so attaching has to come before the first
  // one.
  loop.attach_to_process();

  next = loop_host::LoopAnswer{
      door::ToolOutput{door::ToolKind::report, door::AgentOutcome{door::OutcomeDone{.line = "Taken."}}}};
  EXPECT_EQ(rig.call(rig.helper, "report", k_report_done),
            R"({"tool":"report","output":{"outcome":"done","line":"Taken."}})");
  const auto calls = loop.calls();
  ASSERT_EQ(calls.size(), 1u);
  const CallTool& sent = call_tool_of(calls[0]);
  EXPECT_EQ(calls[0].kind, loop_host::HostCallKind::call_tool);
  EXPECT_EQ(sent.call.kind, door::ToolKind::report);
  EXPECT_EQ(sent.caller.session, "h1");
  // A helper's report names only its session; the orchestrator key is added for the talk tools.
  EXPECT_FALSE(sent.caller.orchestrator);
  EXPECT_FALSE(sent.caller.profile);
  // Marked because both halves hold: the loop answered OutcomeDone and the report's state was
  // "done".
  EXPECT_TRUE(reported_done(rig, "h1"));

  // A refusal leaves the mark as it was; any other outcome of the report clears it.
  next = loop_host::LoopAnswer{
      door::ToolOutput{door::ToolKind::report, door::AgentOutcome{door::OutcomeRefused{"No proof."}}}};
  EXPECT_EQ(rig.call(rig.helper, "report", k_report_done),
            R"({"tool":"report","output":{"outcome":"refused","reason":"No proof."}})");
  EXPECT_TRUE(reported_done(rig, "h1"));
  next = loop_host::LoopAnswer{
      door::ToolOutput{door::ToolKind::report, door::AgentOutcome{door::OutcomeWaiting{"Busy."}}}};
  (void)rig.call(rig.helper, "report", k_report_done);
  // Waiting counts as an answer to the report but not as taken, so the mark becomes false though
  // the report itself said done.
  EXPECT_FALSE(reported_done(rig, "h1"));

  // A report taken that says it is still working is not done.
  std::string working(k_report_done);
  // The first quoted "done" is the value of `state`; 6 is its length with both quotes.
  working.replace(working.find("\"done\""), 6, "\"working\"");
  next = loop_host::LoopAnswer{
      door::ToolOutput{door::ToolKind::report, door::AgentOutcome{door::OutcomeDone{.line = "Taken."}}}};
  (void)rig.call(rig.helper, "report", working);
  EXPECT_FALSE(reported_done(rig, "h1"));
  // The refused report counts too, since that refusal came from the loop itself.
  EXPECT_EQ(loop.calls().size(), 4u);
}

TEST(LoopTools, ArgumentsTheDoorRefusesSendNothingAndTheLoopsWordsReachTheAgentUnchanged) {
  ToolRig rig;
  std::optional<LoopReply> next;
  ScriptedLoop loop([&](const HostCall&) { return next; });
  loop.attach_to_process();

  EXPECT_EQ(rig.call(rig.helper, "report", R"({"state":"finished"})"),
            "refused: `report` was given arguments it does not take (unknown variant `finished`, expected one of "
            "`working`, `waiting`, `blocked`, `done`, `stopped`).");
  // "finished" fails while the door types the arguments, which happens before anything is put to
  // the loop.
  EXPECT_TRUE(loop.calls().empty());

  next = std::unexpected(std::string("This helper has no task on the plan."));
  EXPECT_EQ(rig.call(rig.helper, "report", k_report_done), "refused: This helper has no task on the plan.");
  // LoopDone is not a tool's output, so it is written whole as JSON, and the report isn't noted
  // although it said done.
  next = loop_host::LoopAnswer{loop_host::LoopDone{}};
  EXPECT_EQ(rig.call(rig.helper, "report", k_report_done), R"({"result":"done"})");
  EXPECT_FALSE(reported_done(rig, "h1"));
  next = std::nullopt;  // the loop drops the reply
  EXPECT_EQ(rig.call(rig.helper, "report", k_report_done), "refused: the loop has stopped");
}

TEST(LoopTools, ASplitSeatsTalkToolsNameTheSeatAsTheCallersOrchestrator) {
  ToolRig rig;
  // Without the split, the dispatcher would refuse talk_status to the lead as it does to the main
  // seat below.
  rig.split_talk(rig.lead);
  ScriptedLoop loop([](const HostCall&) -> std::optional<LoopReply> {
    return loop_host::LoopAnswer{
        door::ToolOutput{door::ToolKind::talk_status, door::TalkStatus{.seat = "project:shop", .line = "Quiet."}}};
  });
  loop.attach_to_process();

  EXPECT_EQ(
      rig.call(rig.lead, "talk_status"),
      R"({"tool":"talk_status","output":{"seat":"project:shop","line":"Quiet.","helpers":{"working":0,"waiting":0,"blocked":0,"stalled":0},"needsYou":0}})");
  EXPECT_EQ(rig.call(rig.lead, "add_task", "{}"),
            "refused: `add_task` was given arguments it does not take (missing field `project`).");
  EXPECT_EQ(rig.call(rig.main_seat, "talk_status"),
            "refused: talk_status is for a seat whose Talk and loop are apart; this one is a single chat.");
  const auto calls = loop.calls();
  // Of three calls one got through: add_task failed at the door for want of `project`, and the
  // main seat was turned away by the dispatcher.
  ASSERT_EQ(calls.size(), 1u);
  const CallTool& sent = call_tool_of(calls[0]);
  EXPECT_EQ(sent.call.kind, door::ToolKind::talk_status);
  EXPECT_EQ(sent.caller.session, "p1");
  // The key must match the one talk_tool derives from the same seat, so the loop knows which
  // orchestrator is speaking.
  EXPECT_EQ(sent.caller.orchestrator, talk_seat_key(rig.lead));
  EXPECT_FALSE(sent.caller.profile);
}

}  // namespace
}  // namespace morvik::ide
