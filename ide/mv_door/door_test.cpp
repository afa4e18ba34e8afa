#include "ide/mv_door/door.hpp"

#include <gtest/gtest.h>

#include "ide/loop_host/loop_answer.hpp"
#include "ide/mv_door/tool_output.hpp"

namespace morvik::ide::door {
namespace {

std::string door_text(std::string_view name, std::optional<std::string_view> args) {
  std::optional<json::Document> parsed;
  if (args) parsed = *json::parse(*args);
  auto call = door(name, parsed ? &parsed->root() : nullptr);
  return call ? "typed " + std::string(tool_name(call->kind)) : call.error();
}

TEST(Door, ChecksTheNameExactlyAndTypesTheArgumentsAsThatToolsInput) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> args;
    std::string_view expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"whats_new", std::nullopt, "typed whats_new"},
           {"person_focus", "{}", "typed person_focus"},
           {"talk_status", R"({"seat":"main"})", "typed talk_status"},
           {"Report", "{}", "There is no orchestrator tool `Report`."},
           {"report ", "{}", "There is no orchestrator tool `report `."},
           {"report", std::nullopt, "`report` was given arguments it does not take (missing field `state`)."},
           {"add_task", R"({"project":7})",
            "`add_task` was given arguments it does not take (invalid type: integer `7`, expected a string)."},
       })
    EXPECT_EQ(door_text(c.name, c.args), c.expected) << c.name;
}

std::string written(const ToolOutput& output) {
  std::string text;
  EXPECT_TRUE(serialize_door_output(output, text));
  return text;
}

TEST(DoorOutput, WritesTheToolsNameAndItsPayloadLeavingOutWhatIsAbsentOrEmpty) {
  EXPECT_EQ(written({ToolKind::report, AgentOutcome{OutcomeDone{.line = "Taken."}}}),
            R"({"tool":"report","output":{"outcome":"done","line":"Taken."}})");
  EXPECT_EQ(written({ToolKind::add_task, AgentOutcome{OutcomeDone{.agent = "h7", .line = "Routed."}}}),
            R"({"tool":"add_task","output":{"outcome":"done","agent":"h7","line":"Routed."}})");
  EXPECT_EQ(written({ToolKind::delegate, AgentOutcome{OutcomeRefused{"No helper is free."}}}),
            R"({"tool":"delegate","output":{"outcome":"refused","reason":"No helper is free."}})");
  EXPECT_EQ(
      written({ToolKind::talk_status,
               TalkStatus{.seat = "main", .line = "Two at work.", .helpers = {2, 0, 0, 0}, .needs_you = 1}}),
      R"({"tool":"talk_status","output":{"seat":"main","line":"Two at work.","helpers":{"working":2,"waiting":0,"blocked":0,"stalled":0},"needsYou":1}})");
  EXPECT_EQ(
      written({ToolKind::helper_prose,
               HelperProseView{.agent = "h1", .lines = {{3, "09:14", "Tests pass."}}, .characters = 11}}),
      R"({"tool":"helper_prose","output":{"agent":"h1","lines":[{"seq":3,"at":"09:14","text":"Tests pass."}],"characters":11}})");
}

TEST(DoorOutput, TheFirstLineOrReasonIsFoundDepthFirst) {
  struct Case {
    std::string_view json;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"tool":"report","output":{"outcome":"waiting","reason":"The seat is busy."}})", "The seat is busy."},
           {R"({"a":[{"b":{"line":"deep"}}],"line":"shallow"})", "deep"},
           {R"({"line":3,"reason":"the text one"})", "the text one"},
           {R"({"lines":["x"],"outcome":"done"})", std::nullopt},
       })
    EXPECT_EQ(first_line_or_reason(json::parse(c.json)->root()), c.expected) << c.json;
}

TEST(LoopAnswerText, EveryAnswerIsWrittenInItsEnvelope) {
  using namespace loop_host;
  struct Case {
    LoopAnswer answer;
    std::string_view expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {LoopDone{}, R"({"result":"done"})"},
           {LoopBrief{"ok"}, R"({"result":"brief","output":{"brief":"ok"}})"},
           {Routing{}, R"({"result":"routing","output":{"lines":[],"tasks":[]}})"},
           {AnswerOutcome{.line = "Kept."}, R"({"result":"answered","output":{"line":"Kept."}})"},
           {TickOutcome{TickClosed{"done"}}, R"({"result":"ticked","output":{"outcome":"closed","line":"done"}})"},
           {ToolOutput{ToolKind::report, AgentOutcome{OutcomeWaiting{"later"}}},
            R"({"result":"tool","output":{"tool":"report","output":{"outcome":"waiting","reason":"later"}}})"},
       })
    EXPECT_EQ(write_loop_answer(c.answer).value_or("failed"), c.expected);
}

}  // namespace
}  // namespace morvik::ide::door
